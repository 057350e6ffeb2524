#include "app/vorlixapp.h"

// The one application object. Its constructor needs no display, so code and tests that only read
// the options can use it without a user interface.
CVorlixApp theApp;
