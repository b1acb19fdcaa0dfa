// Results of step functions (module step). Long work is a struct with a state
// and a function that does a bounded part of it per call and says where it
// stands; every step function answers in these words, so a caller never has
// to know which number means "done" for which module. A function that runs
// to its end at once answers 0 or an error code instead, and STEP_CANCELLED
// where the user can cancel it.
// State: none. Threads: any.
#pragma once

enum StepResult {
  STEP_CANCELLED = -1,  // the user or the program stopped it
  STEP_NOT_YET = 0,     // call again on a later pass
  STEP_DONE = 1,        // finished with success
  STEP_FAILED = 2,      // finished with a failure (its module says which)
};
