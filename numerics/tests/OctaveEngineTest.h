// A test fixture with the engine bridge on GNU Octave itself (octave-cli),
// whatever else is installed, and a scripted prompt host that must stay
// unused.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "MatlabEngine.h"
#include "OctaveEngine.h"
#include "PromptHost.h"

namespace travo::test {

class OctaveEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(engine.EnsureOpen(), 1) << "octave-cli does not start"; }
  void TearDown() override { EXPECT_TRUE(prompts.Requests().empty()) << "unexpected message box"; }

  ScriptedPromptHost prompts;
  ScopedPromptHost promptScope{prompts};
  CMatlabEngine engine{[] { return std::unique_ptr<IEngineBackend>(OctaveEngine::Start()); }};

  // A scalar computed in the engine.
  double Scalar(const std::string& expression) {
    EXPECT_EQ(engine.EvalString("travo_result__ = double(" + expression + ");"), 1);
    double value = std::nan("");
    EXPECT_EQ(engine.GetMatrix("travo_result__", &value, 1, 1), 1) << expression;
    return value;
  }
};

}  // namespace travo::test
