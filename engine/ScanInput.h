#pragma once
#include <chrono>

#include "ScanState.h"
#include "Slit.h"

// The operator's choice of slit and scan line, and its memory: the keys, a click or a drag
// on the preview choose the line the slit stands on, the status line says it, and the
// choices are stored for the next start (a line the keys move once they rest). It works on
// the ScanState it is given; where the preview lies on screen is its caller's matter
// (points come relative to the preview's top-left corner).
class ScanInput {
public:
  explicit ScanInput(ScanState& scan) : scan(scan) {}

  // The slit stored by an earlier run into the state: a row one line thick when none was.
  void readStoredSlit();
  // Stores the slit's direction and width for the next start.
  void rememberSlit() const;

  // No line chosen yet: each at the middle of the frame, whatever size it turns out to be.
  void startAtTheMiddle();
  // The frame took another size: a line chosen stays, kept inside it; one never chosen is
  // its middle.
  void followFrameSize();
  // The stored scan lines wait for a camera to open: its frame decides which are lines.
  void awaitStoredScanLines() { bStoredScanLinesUnread = true; }
  // The scan row and column stored by an earlier run, read once against the frame now
  // known; a line chosen in this run stays.
  void takeStoredScanLines();

  // Fixes the line along direction, kept inside the frame; remember: the status line says
  // it and it is stored for the next start.
  void setScanLine(SlitDirection direction, int line, bool remember);
  // A key of the slit's direction moves its line (row slit: Up, Down, Page Up, Page Down;
  // column slit: Left, Right, Home, End). The line is stored once the keys rest.
  void keyPressed(int key);
  // A left press at point (x, y) of the preview chooses the line under it; a drag moves it
  // until the button is let go, when it is stored.
  void mousePressed(int x, int y, int button);
  void mouseDragged(int x, int y, int button);
  void mouseReleased(int button);
  // Stores a line the keys moved once they have rested a while; called at every update.
  void storeOnceKeysRest();
  // Stores a line the keys moved that is not stored yet (at exit, before the slit turns).
  void storeUnstored();

private:
  // Places the line inside the frame; the sampled position follows unless it travels.
  void placeScanLine(SlitDirection direction, int line);
  // Places the line and marks it as chosen: from then on a new frame size keeps it.
  void chooseScanLine(SlitDirection direction, int line);
  bool& scanLineChosen(SlitDirection direction);
  // Says "Scan row N" ("Scan column N") in the status line for the line now chosen.
  void showScanLine(SlitDirection direction) const;
  void moveScanLineByKey(int line);
  // Stores the scan row or column, whichever the slit uses, or the one along direction.
  void storeScanLine();
  void storeScanLine(SlitDirection direction);

  ScanState& scan;
  // The scan row and column were chosen (stored, clicked, keyed, given); unchosen ones
  // follow the frame's middle.
  bool bScanRowChosen = false;
  bool bScanColumnChosen = false;
  bool bStoredScanLinesUnread = false;
  // A left press on the preview moves the scan line until the button is let go.
  bool bDraggingScanLine = false;
  // A line the keys moved is stored once they rest, not at every press.
  bool bScanLineUnstored = false;
  std::chrono::steady_clock::time_point scanLineKeyAt;
};
