#pragma once

// A journal file in a temporary folder of its own, opened as the program opens it; and the same
// with the faulting file layer under SQLite, set to no faults around each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "FaultVfs.h"
#include "journal/Journal.h"
#include "support/TempFolder.h"

namespace adccal::test {

class JournalFileTest : public testing::Test {
protected:
  TempFolder folder;
  std::filesystem::path path = folder.Path() / JournalFileName;

  std::unique_ptr<Journal> OpenJournal(std::function<std::string()> now = JournalNow) {
    Journal::Opening o = Journal::Open(path.string(), std::move(now));
    EXPECT_TRUE(o.journal) << o.error;
    return std::move(o.journal);
  }
};

class FaultJournalTest : public JournalFileTest {
protected:
  void SetUp() override {
    FaultVfs::Install();
    FaultVfs::Reset();
  }
  void TearDown() override { FaultVfs::Reset(); }
};

}  // namespace adccal::test
