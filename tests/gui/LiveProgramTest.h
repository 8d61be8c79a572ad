#pragma once
// A test on the program's real window and engine, started in this process on a live test
// source of 30 frames a second, its snapshots going to a folder of its own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <filesystem>
#include <memory>
#include <string>

#include "InProcessProgram.h"

class LiveProgramTest : public ::testing::Test {
protected:
  static constexpr const char* kLiveSource =
      "videotestsrc is-live=true ! capsfilter caps=video/x-raw,framerate=30/1";

  // Starts the program; a subclass's SetUp goes on only when this did not fail.
  void SetUp() override {
    std::filesystem::create_directories(data);
    program = std::make_unique<InProcessProgram>(kLiveSource, data);
    ASSERT_NE(program->root, nullptr) << program->printed;
    app = program->app;
  }
  // Whether the panel's check box named box is ticked.
  bool ticked(const char* box) {
    return program->root->findChild<QCheckBox*>(QString::fromLatin1(box))->isChecked();
  }

  TempDir dir;
  std::string data = dir.path() + "/data";
  std::unique_ptr<InProcessProgram> program;
  testApp* app = nullptr;
};
