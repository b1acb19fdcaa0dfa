// The run's policy; see policy.h.
#include "wizard/policy.h"

#include "l10n/msg.h"
#include "wizard/wizard.h"

namespace {

// Nothing new arrived for give_up_after seconds: the servers are not
// reachable. Only a new high of `moved` counts: a server that sends the same
// first half of a file again and again, or a transfer that restarts, makes
// the figure go up and down without bringing the update any further.
bool stalled(RunPolicy& p, float moved, double now) {
  if (p.waiting_since < 0 || moved > p.last_moved) {
    p.last_moved = moved;
    p.waiting_since = now;
    return false;
  }
  return now - p.waiting_since > p.give_up_after;
}

// The run ends: the presentation that ends it records the status.
PolicyVerdict ends(int status, const std::string& why) {
  PolicyVerdict v;
  v.end = true;
  v.status = status;
  v.why = why;
  return v;
}

}  // namespace

PolicyVerdict policy_judge(RunPolicy& p, const WizardPage& page, double now) {
  PolicyVerdict v;
  if (page.outcome != OUTCOME_FETCHING) p.waiting_since = -1;
  // Finish decides the status of every run, the user's as well as a script's.
  if (page.screen == SCR_FINISH) {
    // A full disk is the user's to mend, not the servers': its own status.
    v.status = page.outcome == OUTCOME_UP_TO_DATE       ? HS_UP_TO_DATE
               : page.outcome == OUTCOME_LOCAL_NO_SPACE ? HS_NO_SPACE
                                                        : HS_PROBLEMS;
    if (p.status < 0) p.status = v.status;
    if (p.scripted) {
      if (p.launch && !page.choices.empty()) {
        v.press = PRESS_CHOICE;
        v.choice = 0;
      } else {
        v.press = PRESS_NEXT;
      }
    }
    return v;
  }
  // The verify report decides the status of a --verify run, which then ends.
  if (page.screen == SCR_REPORT) {
    v.status = page.outcome == OUTCOME_UP_TO_DATE ? HS_UP_TO_DATE : HS_DIFFERS;
    if (p.status < 0) p.status = v.status;
    if (p.scripted) v.press = PRESS_NEXT;
    return v;
  }
  if (!p.scripted) return v;  // a person decides when to give up

  switch (page.outcome) {
    case OUTCOME_NO_FOLDER:
      return ends(HS_NO_FOLDER, page.outcome_text);
    case OUTCOME_COPY_BUSY:
      return ends(HS_COPY_BUSY, page.outcome_text);
    case OUTCOME_COPY_REFUSED:
      return ends(HS_NO_FOLDER, page.outcome_text);
    case OUTCOME_BAD_RELEASE:
      return ends(HS_BAD_RELEASE_INFO, page.outcome_text);
    // Pressing Next again would only repeat the failed start, for ever.
    case OUTCOME_NOT_STARTED:
      return ends(HS_PROBLEMS, page.outcome_text);
    case OUTCOME_NO_SPACE:
      return ends(HS_NO_SPACE, page.outcome_text);
    case OUTCOME_FETCHING:
      if (stalled(p, page.moved, now)) {
        const std::string servers =
            !page.outcome_text.empty()
                ? page.outcome_text
                : msg_text("No server delivered anything for %1:seconds% seconds.",
                           {msg_int(static_cast<int>(p.give_up_after))});
        v = ends(HS_UNREACHABLE, page.proxy_text.empty() ? servers : page.proxy_text);
        // Giving up on the install is stopping it: what was deleted so far
        // is cleaned up after.
        if (page.screen == SCR_INSTALL) v.press = PRESS_QUIT;
        return v;
      }
      break;
    default:
      break;
  }
  if (page.next != SCR_NONE && page.next != SCR_QUIT && page.screen != SCR_INSTALL)
    v.press = PRESS_NEXT;
  return v;
}

int policy_exit_status(const RunPolicy& p) { return p.status >= 0 ? p.status : HS_QUIT_ALERT; }
