/*
 * Points descriptor 2 elsewhere and restores it on destruction, flushing stderr before each
 * switch.
 */
#include "RedirectedStderr.h"

#include <unistd.h>

#include <cstdio>

RedirectedStderr::RedirectedStderr(int fd) : saved(dup(2)) {
  std::fflush(stderr);
  dup2(fd, 2);
}

RedirectedStderr::~RedirectedStderr() {
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
}
