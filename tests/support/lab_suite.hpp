// A test suite that shares one pelmo-lab among its tests.
#pragma once

#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lab_process.hpp"

namespace pelmo::test {

// The lab starts before the suite's first test and stops after its last.
// Each test begins with the lab running (a test fails at once when it did
// not start) and with its misbehaviour switches reset. A fixture with its
// own SetUp calls ASSERT_NO_FATAL_FAILURE(LabSuite::SetUp()) first.
class LabSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lab_ = std::make_unique<Lab>(); }
  static void TearDownTestSuite() { lab_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(lab_->ok()) << "pelmo-lab did not start";
    lab_->Switch(nlohmann::json::object());
  }

  inline static std::unique_ptr<Lab> lab_;
};

}  // namespace pelmo::test
