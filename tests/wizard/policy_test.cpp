// The run's policy from pages alone: statuses, giving up, the presses of a
// scripted run, and a person's run that is never given up.
#include "wizard/policy.h"

#include <gtest/gtest.h>

#include "wizard/wizard.h"

namespace {

// Builds a page carrying only the fields the policy reads: the screen, the outcome, the next page
// and the text given as the reason.
WizardPage page_of(int screen, int outcome, int next = SCR_NONE, const std::string& text = "") {
  WizardPage p;
  p.screen = screen;
  p.outcome = outcome;
  p.next = next;
  p.outcome_text = text;
  return p;
}

TEST(Policy, EachPageDecidesTheStatusAndPressOfAScriptedRun) {
  struct Case {
    const char* what;
    WizardPage page;
    bool end;
    int status, press;
  };
  // Pages that end the run carry press 0. "scanning" has no next page and also gets 0, so a
  // scripted run waits on it. "not started" ends with HS_PROBLEMS although its next page is
  // SCR_INSTALL.
  const Case cases[] = {
      {"welcome", page_of(SCR_WELCOME, OUTCOME_GOING, SCR_SEARCH), false, -1, PRESS_NEXT},
      {"pick", page_of(SCR_PICK, OUTCOME_GOING, SCR_SEARCH), false, -1, PRESS_NEXT},
      {"no copy", page_of(SCR_PICK, OUTCOME_NO_FOLDER, SCR_NONE, "none"), true, HS_NO_FOLDER, 0},
      {"busy copy", page_of(SCR_SEARCH, OUTCOME_COPY_BUSY, SCR_NONE, "busy"), true, HS_COPY_BUSY,
       0},
      {"refused copy", page_of(SCR_SEARCH, OUTCOME_COPY_REFUSED, SCR_NONE, "no"), true,
       HS_NO_FOLDER, 0},
      {"bad release", page_of(SCR_SEARCH, OUTCOME_BAD_RELEASE, SCR_NONE, "bad"), true,
       HS_BAD_RELEASE_INFO, 0},
      {"scanning", page_of(SCR_SEARCH, OUTCOME_GOING), false, -1, 0},
      {"scan done", page_of(SCR_SEARCH, OUTCOME_GOING, SCR_DISK), false, -1, PRESS_NEXT},
      {"room", page_of(SCR_DISK, OUTCOME_GOING, SCR_INSTALL), false, -1, PRESS_NEXT},
      {"no room", page_of(SCR_DISK, OUTCOME_NO_SPACE, SCR_NONE, "full"), true, HS_NO_SPACE, 0},
      {"not started", page_of(SCR_DISK, OUTCOME_NOT_STARTED, SCR_INSTALL, "x"), true, HS_PROBLEMS,
       0},
      {"installed", page_of(SCR_INSTALL, OUTCOME_GOING, SCR_FINISH), false, -1, 0},
      {"up to date", page_of(SCR_FINISH, OUTCOME_UP_TO_DATE, SCR_QUIT), false, HS_UP_TO_DATE,
       PRESS_NEXT},
      {"problems", page_of(SCR_FINISH, OUTCOME_PROBLEMS, SCR_QUIT), false, HS_PROBLEMS, PRESS_NEXT},
      {"disk full", page_of(SCR_FINISH, OUTCOME_LOCAL_NO_SPACE, SCR_QUIT), false, HS_NO_SPACE,
       PRESS_NEXT},
      {"verify: matches", page_of(SCR_REPORT, OUTCOME_UP_TO_DATE, SCR_QUIT), false,
       HS_UP_TO_DATE, PRESS_NEXT},
      {"verify: differs", page_of(SCR_REPORT, OUTCOME_DIFFERS, SCR_QUIT), false, HS_DIFFERS,
       PRESS_NEXT},
  };
  for (const Case& c : cases) {
    RunPolicy p;
    p.scripted = true;
    const PolicyVerdict v = policy_judge(p, c.page, 1000);
    EXPECT_EQ(v.end, c.end) << c.what;
    EXPECT_EQ(v.status, c.status) << c.what;
    EXPECT_EQ(v.press, c.press) << c.what;
    // Only the Finish and Report pages store a status in the policy itself. The other pages leave
    // p.status at -1, even those whose verdict ends the run with a status.
    const bool decides = c.page.screen == SCR_FINISH || c.page.screen == SCR_REPORT;
    EXPECT_EQ(p.status, decides ? c.status : -1) << c.what;
    if (c.end) {
      // The reason given for ending is the page's own outcome_text.
      EXPECT_EQ(v.why, c.page.outcome_text) << c.what;
    }
    // A person's run is never ended or pressed for, but its last page still
    // decides its status.
    RunPolicy person;
    const PolicyVerdict pv = policy_judge(person, c.page, 1000);
    EXPECT_FALSE(pv.end) << c.what;
    EXPECT_EQ(pv.press, PRESS_NONE) << c.what;
    EXPECT_EQ(person.status, decides ? c.status : -1) << c.what;
  }
}

TEST(Policy, FinishLaunchesWhenAskedAndTheFirstStatusStays) {
  RunPolicy p;
  p.scripted = true;
  p.launch = true;
  WizardPage finish = page_of(SCR_FINISH, OUTCOME_UP_TO_DATE, SCR_QUIT);
  finish.choices = {"Fly Zephrix Now"};
  // With launch set and one choice on Finish, the verdict presses that choice, index 0, instead of
  // Next.
  PolicyVerdict v = policy_judge(p, finish, 1000);
  EXPECT_EQ(v.press, PRESS_CHOICE);
  EXPECT_EQ(v.choice, 0);
  p.status = HS_CANCELLED;  // Ctrl-C came first
  // A status already set before Finish, such as HS_CANCELLED, is not overwritten by Finish's own.
  policy_judge(p, finish, 1001);
  EXPECT_EQ(p.status, HS_CANCELLED);
  EXPECT_EQ(policy_exit_status(p), HS_CANCELLED);
  EXPECT_EQ(policy_exit_status(RunPolicy()), HS_QUIT_ALERT);  // a notice ended the run
}

TEST(Policy, AScriptedRunGivesUpWhenNothingNewArrivesForTheGivenTime) {
  struct Pass {
    double at;
    float moved;
    bool end;
  };
  // Only a new high counts: falling back and coming back is no progress.
  const Pass passes[] = {{1000, 0, false},  {1010, 10, false}, {1020, 4, false},
                         {1039, 10, false}, {1040, 10, false}, {1041, 10, true}};
  for (int screen : {SCR_SEARCH, SCR_INSTALL}) {
    RunPolicy p;
    p.scripted = true;
    p.give_up_after = 30;
    for (const Pass& pass : passes) {
      WizardPage page =
          page_of(screen, OUTCOME_FETCHING, SCR_NONE,
                  screen == SCR_SEARCH ? "No server delivered the release information." : "");
      page.moved = pass.moved;
      const PolicyVerdict v = policy_judge(p, page, pass.at);
      EXPECT_EQ(v.end, pass.end) << screen << " at " << pass.at;
      if (!v.end) continue;
      EXPECT_EQ(v.status, HS_UNREACHABLE);
      // Giving up on the install stops it.
      EXPECT_EQ(v.press, screen == SCR_INSTALL ? PRESS_QUIT : PRESS_NONE);
      EXPECT_EQ(v.why, screen == SCR_SEARCH ? "No server delivered the release information."
                                            : "No server delivered anything for 30 seconds.");
    }
  }
  // A proxy that could not be reached is what the message names; a page that
  // no longer waits starts the wait over.
  RunPolicy p;
  p.scripted = true;
  p.give_up_after = 5;
  WizardPage waiting = page_of(SCR_SEARCH, OUTCOME_FETCHING, SCR_NONE, "servers");
  waiting.proxy_text = "The proxy could not be reached.";
  policy_judge(p, waiting, 100);
  // The Going page at 104 restarts the wait. Without it, 108 would be 8 s past the start at 100
  // and end the run; with it, 108 is 4 s in, and 114 is past the 5 s.
  policy_judge(p, page_of(SCR_SEARCH, OUTCOME_GOING), 104);
  EXPECT_FALSE(policy_judge(p, waiting, 108).end);
  const PolicyVerdict v = policy_judge(p, waiting, 114);
  EXPECT_TRUE(v.end);
  // proxy_text wins over the page's outcome_text "servers" as the reason.
  EXPECT_EQ(v.why, "The proxy could not be reached.");
}

}  // namespace
