/*
 * Fixes this module's fault number at compile time, zero by default.
 */
#include "tests/formats/vst3/gain_plugin/gain_fault.h"

#ifndef ORLO_TEST_GAIN_FAULT
#define ORLO_TEST_GAIN_FAULT 0
#endif

namespace Orlo::Test {

const int kGainFault = ORLO_TEST_GAIN_FAULT;

} // namespace Orlo::Test
