/*
 * Checks how config_dir() picks its folder from the environment: TN_CONFIG_DIR first, then
 * XDG_DATA_HOME, then HOME, and the current folder when none is set. The fixture moves into a
 * temporary folder, so a relative result stays inside it, and EnvGuard puts the variables back
 * when the fixture is destroyed.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace tarnis::platform {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
 public:
  // Saves the old value on the first call for a name, so a variable set twice still gets back what
  // it held before the test. A value of nullopt unsets it.
  void set(const char* name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    apply(name, value);
  }
  ~EnvGuard() {
    for (auto& [name, value] : saved_) apply(name.c_str(), value);
  }

 private:
  static void apply(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

class ConfigDir : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_cwd_ = fs::current_path();
    fs::current_path(root_);
  }
  // Runs before the members are destroyed, so the process has left the temporary folder by the
  // time temp_ goes.
  void TearDown() override { fs::current_path(previous_cwd_); }
  test::TempDir temp_{"tarnis-config"};
  // Refers into temp_, which therefore has to stay declared above it.
  const fs::path& root_ = temp_.path();
  fs::path previous_cwd_;
  EnvGuard env_;
};

TEST_F(ConfigDir, OverrideWinsAndIsCreatedWithParents) {
  env_.set("TN_CONFIG_DIR", (root_ / "a" / "b").string());
  env_.set("XDG_DATA_HOME", (root_ / "xdg").string());
  EXPECT_EQ(config_dir(), root_ / "a" / "b");
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b"));
}

TEST_F(ConfigDir, EmptyOverrideCountsAsUnset) {
  env_.set("TN_CONFIG_DIR", "");
  env_.set("XDG_DATA_HOME", (root_ / "xdg").string());
  // A base folder gets VelmoraStageDemo appended, while an override is used as it stands.
  EXPECT_EQ(config_dir(), root_ / "xdg" / "VelmoraStageDemo");
  EXPECT_TRUE(fs::is_directory(root_ / "xdg" / "VelmoraStageDemo"));

  env_.set("XDG_DATA_HOME", std::nullopt);
  env_.set("HOME", (root_ / "home").string());
  EXPECT_EQ(config_dir(), root_ / "home" / ".local" / "share" / "VelmoraStageDemo");
}

TEST_F(ConfigDir, AskedAgainOnEveryCall) {
  env_.set("TN_CONFIG_DIR", (root_ / "first").string());
  EXPECT_EQ(config_dir(), root_ / "first");
  env_.set("TN_CONFIG_DIR", (root_ / "second").string());
  EXPECT_EQ(config_dir(), root_ / "second");
}

TEST_F(ConfigDir, NoBaseAtAllIsTheCurrentFolder) {
  env_.set("TN_CONFIG_DIR", std::nullopt);
  env_.set("XDG_DATA_HOME", std::nullopt);
  env_.set("HOME", std::nullopt);
  env_.set("APPDATA", std::nullopt);
  EXPECT_EQ(config_dir(), fs::path("."));
}

TEST_F(ConfigDir, UncreatableFolderIsStillReturned) {
  // A file stands where a parent folder would go: creation fails silently.
  std::FILE* f = std::fopen((root_ / "blocker").string().c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  env_.set("TN_CONFIG_DIR", (root_ / "blocker" / "data").string());
  EXPECT_EQ(config_dir(), root_ / "blocker" / "data");
}

}  // namespace
}  // namespace tarnis::platform
