#include "base/name_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class NameLock : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("name_lock_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "sub");
  }
  void TearDown() override {
    releaseNames();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

// Every spelling of one file gives one key, whether the folders the run
// creates exist yet or not; another file gives another.
TEST_F(NameLock, SpellingsOfOneFileShareTheirKey) {
  const std::string d = dir_.string();
  const std::string key = nameLockKey(d + "/tmp_RAI_data/a.dat");
  for (const std::string& spelling : {d + "/./tmp_RAI_data/a.dat", d + "/sub/../tmp_RAI_data/a.dat",
                                      d + "//tmp_RAI_data/a.dat"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(nameLockKey(spelling), key);
  }
  fs::create_directory(dir_ / "tmp_RAI_data");
  EXPECT_EQ(nameLockKey(d + "/tmp_RAI_data/a.dat"), key);
  fs::create_directory_symlink(dir_, dir_ / "sub" / "link");
  EXPECT_EQ(nameLockKey(d + "/sub/link/tmp_RAI_data/a.dat"), key);
  EXPECT_NE(nameLockKey(d + "/tmp_RAI_data/b.dat"), key);
}

// A name another process holds is reported with its process; once that
// process is gone, however it ended, the name is free.
TEST_F(NameLock, ANameIsHeldUntilItsProcessEnds) {
  const std::string name = (dir_ / "tmp_RAI_a.dat").string();
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const bool mine = holdNames({name}).empty();
    char c = mine ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const std::vector<HeldName> held =
      holdNames({(dir_ / "sub" / ".." / "tmp_RAI_a.dat").string(), (dir_ / "other").string()});
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].holder, child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(holdNames({name}).empty());
  // This process's own names are no obstacle to itself.
  EXPECT_TRUE(holdNames({name}).empty());
  for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
