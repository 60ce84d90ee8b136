// The end-to-end harness and its caller driver, built into this program too (they live with the
// end-to-end tests).
#include "tests/e2e/caller_driver.cpp"
#include "tests/e2e/harness.cpp"
