#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "ScratchFolder.h"

// Points the settings store at a scratch config home for the test's process.
class ConfigHomeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
        ::setenv("HOME", home_.path().c_str(), 1);
    }
    const std::filesystem::path& home() const { return home_.path(); }

  private:
    fixtures::ScratchFolder home_;
};
