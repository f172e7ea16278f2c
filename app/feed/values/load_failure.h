#pragma once

#include "services/load_failure.h"

// The feed's names for the shared failure description.
namespace feed {

using FailureKind = failures::Kind;
using LoadFailure = failures::LoadFailure;
inline LoadFailure describeFailure(const std::exception& failure) { return failures::describe(failure); }

}  // namespace feed
