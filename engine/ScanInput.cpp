#include "ScanInput.h"

#include <optional>
#include <string>

#include "ofConstants.h"
#include "ofPreferences.h"
#include "ofStatusLine.h"

namespace {

// Lines a Page Up or Page Down (Home or End for a column) moves the scan line by.
const int kScanLinePage = 40;
// How long the scan line keys rest before the line they chose is stored: a key held down
// repeats 20 to 30 times a second, and each store rewrites the settings file on the tick.
const auto kScanLineKeysRest = std::chrono::milliseconds(500);

}  // namespace

void ScanInput::readStoredSlit() {
  const std::optional<std::string> storedSlit = ofReadStoredWord("slit", "slit", {"row", "column"});
  scan.slitDirection =
      storedSlit.value_or("row") == "column" ? SlitDirection::Column : SlitDirection::Row;
  scan.slitWidth = ofReadStoredNumber("slitWidth", "slit width", 1, Slit::kMaxWidth).value_or(1);
}

void ScanInput::rememberSlit() const {
  ofStoreChoice("slit", scan.slit().directionWord());
  ofStoreChoice("slitWidth", std::to_string(scan.slitWidth));
}

void ScanInput::startAtTheMiddle() {
  bScanRowChosen = false;
  bScanColumnChosen = false;
  placeScanLine(SlitDirection::Row, scan.camHeight / 2);
  placeScanLine(SlitDirection::Column, scan.camWidth / 2);
}

void ScanInput::followFrameSize() {
  for (SlitDirection direction : {SlitDirection::Row, SlitDirection::Column}) {
    const int line = scan.scanLine(direction);
    placeScanLine(direction,
                  scanLineChosen(direction) ? line : scan.slitAlong(direction).middleLine());
  }
}

// A line chosen in this run (keys, a click, --scan-row) holds over the stored one.
void ScanInput::takeStoredScanLines() {
  if (!bStoredScanLinesUnread) return;
  bStoredScanLinesUnread = false;
  if (!bScanRowChosen) {
    if (const std::optional<int> row = ofReadStoredScanRow(scan.camHeight))
      chooseScanLine(SlitDirection::Row, *row);
  }
  if (!bScanColumnChosen) {
    if (const std::optional<int> column =
            ofReadStoredNumber("scanColumn", "scan column", 0, scan.camWidth - 1))
      chooseScanLine(SlitDirection::Column, *column);
  }
}

void ScanInput::setScanLine(SlitDirection direction, int line, bool remember) {
  chooseScanLine(direction, line);
  if (!remember) return;
  showScanLine(direction);
  storeScanLine(direction);
}

// A row slit takes Up and Down, Page Up and Page Down; a column slit Left and Right, Home
// and End.
void ScanInput::keyPressed(int key) {
  struct Step {
    int key;
    int by;
  };
  static const Step kRowSteps[] = {{OF_KEY_UP, -1},
                                   {OF_KEY_DOWN, 1},
                                   {OF_KEY_PAGE_UP, -kScanLinePage},
                                   {OF_KEY_PAGE_DOWN, kScanLinePage}};
  static const Step kColumnSteps[] = {{OF_KEY_LEFT, -1},
                                      {OF_KEY_RIGHT, 1},
                                      {OF_KEY_HOME, -kScanLinePage},
                                      {OF_KEY_END, kScanLinePage}};
  for (const Step& step : scan.columnSlit() ? kColumnSteps : kRowSteps) {
    if (step.key == key) moveScanLineByKey(scan.scanLine(scan.slitDirection) + step.by);
  }
}

void ScanInput::mousePressed(int x, int y, int button) {
  const FrameSize preview = scan.slit().previewSize();
  const bool onPreview = x >= 0 && x < preview.width && y >= 0 && y < preview.height;
  if (button != 0 || !onPreview) return;
  bDraggingScanLine = true;
  chooseScanLine(scan.slitDirection, scan.slit().lineAtPreview(x, y));
  showScanLine(scan.slitDirection);
}

// Off the preview the line stays at its nearest edge until the button is let go.
void ScanInput::mouseDragged(int x, int y, int button) {
  if (button != 0 || !bDraggingScanLine) return;
  const int before = scan.scanLine(scan.slitDirection);
  chooseScanLine(scan.slitDirection, scan.slit().lineAtPreview(x, y));
  if (scan.scanLine(scan.slitDirection) != before) showScanLine(scan.slitDirection);
}

// Stored once the drag ends, not at every step of it.
void ScanInput::mouseReleased(int button) {
  if (button != 0 || !bDraggingScanLine) return;
  bDraggingScanLine = false;
  storeScanLine();
}

void ScanInput::storeOnceKeysRest() {
  if (bScanLineUnstored && std::chrono::steady_clock::now() - scanLineKeyAt >= kScanLineKeysRest)
    storeScanLine();
}

void ScanInput::storeUnstored() {
  if (bScanLineUnstored) storeScanLine();
}

void ScanInput::placeScanLine(SlitDirection direction, int line) {
  int& chosen = scan.scanLine(direction);
  chosen = scan.slitAlong(direction).clampLine(line);
  if (!scan.bMoveScanLine) scan.scanLinePosition(direction) = static_cast<float>(chosen);
}

void ScanInput::chooseScanLine(SlitDirection direction, int line) {
  scanLineChosen(direction) = true;
  placeScanLine(direction, line);
}

bool& ScanInput::scanLineChosen(SlitDirection direction) {
  return direction == SlitDirection::Column ? bScanColumnChosen : bScanRowChosen;
}

void ScanInput::showScanLine(SlitDirection direction) const {
  ofSetStatusText(scan.slitAlong(direction).scanLineText(scan.scanLine(direction)));
}

void ScanInput::moveScanLineByKey(int line) {
  chooseScanLine(scan.slitDirection, line);
  showScanLine(scan.slitDirection);
  bScanLineUnstored = true;
  scanLineKeyAt = std::chrono::steady_clock::now();
}

void ScanInput::storeScanLine() { storeScanLine(scan.slitDirection); }

void ScanInput::storeScanLine(SlitDirection direction) {
  bScanLineUnstored = false;
  if (direction == SlitDirection::Row) {
    ofStoreScanRow(scan.scanRow);
  } else {
    ofStoreChoice("scanColumn", std::to_string(scan.scanColumn));
  }
}
