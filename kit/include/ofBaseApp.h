/*
 * Lets a host drive an application through virtual calls, so that a program overrides just the
 * events it needs.
 */
#pragma once

// The application interface: the host calls these; every default does nothing.
class ofBaseApp {
public:
  ofBaseApp() : mouseX(0), mouseY(0) {}
  virtual ~ofBaseApp() {}

  virtual void setup() {}
  virtual void update() {}
  virtual void draw() {}
  virtual void exit() {}

  virtual void windowResized(int w, int h) {
    (void)w;
    (void)h;
  }
  // An int because keys such as OF_KEY_LEFT (356) lie above the character range.
  virtual void keyPressed(int key) { (void)key; }
  virtual void keyReleased(int key) { (void)key; }
  virtual void mouseMoved(int x, int y) {
    (void)x;
    (void)y;
  }
  virtual void mouseDragged(int x, int y, int button) {
    (void)x;
    (void)y;
    (void)button;
  }
  virtual void mousePressed(int x, int y, int button) {
    (void)x;
    (void)y;
    (void)button;
  }
  // Separate from the overload below, and neither calls the other; overriding one hides the other
  // in the derived class.
  virtual void mouseReleased() {}
  virtual void mouseReleased(int x, int y, int button) {
    (void)x;
    (void)y;
    (void)button;
  }
  virtual void audioReceived(float* input, int bufferSize, int nChannels) {
    (void)input;
    (void)bufferSize;
    (void)nChannels;
  }
  // Leaves output as it came, so the default does not write silence.
  virtual void audioRequested(float* output, int bufferSize, int nChannels) {
    (void)output;
    (void)bufferSize;
    (void)nChannels;
  }

  int mouseX;
  int mouseY;
};
