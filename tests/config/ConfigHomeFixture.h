#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "ScratchFolder.h"
#include "platform/RegistryKey.h"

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

// The key, or nothing when the store refuses it.
inline std::optional<platform::RegistryKey> CreateKey(
    const QString& path, platform::KeyDisposition* disposition = nullptr) {
    std::optional<platform::RegistryKey> key;
    platform::RegistryKey::Create(path, key, disposition);
    return key;
}

inline std::optional<platform::RegistryKey> OpenKey(const QString& path) {
    std::optional<platform::RegistryKey> key;
    platform::RegistryKey::Open(path, key);
    return key;
}
