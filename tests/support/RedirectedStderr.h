#pragma once

// While it lives, standard error (fd 2) goes to the given descriptor, and so does that of
// any process started meanwhile: lines that bypass the kit's log can be read back.
class RedirectedStderr {
public:
  explicit RedirectedStderr(int fd);
  ~RedirectedStderr();
  RedirectedStderr(const RedirectedStderr&) = delete;
  RedirectedStderr& operator=(const RedirectedStderr&) = delete;

private:
  int saved;
};
