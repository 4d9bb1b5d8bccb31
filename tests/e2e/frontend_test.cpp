#include <gtest/gtest.h>

#include "e2e/agent_harness.hpp"
