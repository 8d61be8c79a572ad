#include "StripScanner.h"

#include <algorithm>

bool StripScanner::advance() {
  scan.rowIndex += scan.slitWidth;
  const bool wrapped = scan.rowIndex >= Slit::kStripLength;
  if (wrapped) scan.rowIndex = 0;
  if (scan.bMoveScanLine) {
    scan.scanLinePosition(scan.slitDirection) = scan.slit().travellingLine(scan.rowIndex);
  }
  return wrapped;
}

// Strip line rowIndex on receives the slit's camera lines from ceil(scan line): rows (or
// columns) past the frame are never read. The strip fills what it has left before its end;
// the sink takes every line of the slit.
LineSpan StripScanner::write(const unsigned char* frame, unsigned char* strip,
                             LineSink* sink) const {
  const Slit slit = scan.slit();
  const LineSpan source = slit.sampledLines(scan.scanLinePosition(scan.slitDirection));
  if (source.count == 0) return {scan.rowIndex, 0};
  // A slit wider than the frame gives only the frame's lines.
  LineSpan target = slit.stripLinesAt(scan.rowIndex);
  target.count = std::min(target.count, source.count);
  slit.copyLines(frame, strip, source.first, target.first, target.count);
  if (sink != nullptr) handOver(frame, slit, source, *sink);
  return target;
}

void StripScanner::handOver(const unsigned char* frame, const Slit& slit, LineSpan lines,
                            LineSink& sink) {
  const size_t rowBytes = static_cast<size_t>(slit.frame().width) * 3;
  for (int line = lines.first; line < lines.first + lines.count; ++line) {
    if (slit.alongColumns()) {
      sink.takeLine(frame + static_cast<size_t>(line) * 3, rowBytes);
    } else {
      sink.takeLine(frame + static_cast<size_t>(line) * rowBytes, 3);
    }
  }
}
