#pragma once

// Broken variants of the test gain module carry one of these faults: no factory, a component that
// refuses to initialise, a controller that refuses to, an initialisation that throws, absurd bus
// and parameter counts, texts that fill their fields without a terminator, a component without an
// audio processor, state and parameter calls (and the view's attached) that throw once the
// plug-in is made (ThrowsLater).
#define ORLO_FAULT_NULL_FACTORY 1
#define ORLO_FAULT_COMPONENT_INIT 2
#define ORLO_FAULT_CONTROLLER_INIT 3
#define ORLO_FAULT_THROWS 4
#define ORLO_FAULT_ABSURD_COUNTS 5
#define ORLO_FAULT_UNTERMINATED 6
#define ORLO_FAULT_NO_PROCESSOR 7
#define ORLO_FAULT_THROWS_LATER 8

namespace Orlo::Test {

// The fault of this build of the module (0: none). The module's code is compiled once for every
// variant; only gain_fault.cpp is compiled per module, with ORLO_TEST_GAIN_FAULT set.
extern const int kGainFault;

} // namespace Orlo::Test
