#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CameraControls.h"
#include "CameraSettingsDialogData.h"

// The frame sizes a settings dialog offers: the source's own, the one in use, and whether
// the size is fixed for this run.
struct CameraSizeOffer {
  std::vector<FrameSize> sizes;
  FrameSize current;
  bool fixed = false;
};

// How a settings dialog ended besides storing or putting back: another camera chosen in it
// (its id, else empty), or on OK another frame size (not stored yet: the caller stores it
// once the camera opens at it).
struct CameraDialogOutcome {
  std::string camera;
  std::optional<FrameSize> size;
};

// The settings of one open source: stored under its device name, applied when it opens,
// stored again or put back when the settings dialog closes.
class CameraSettings {
public:
  // How a settings dialog ended.
  enum class DialogResult { Accepted, Rejected, Failed };
  // Shows the dialog and waits for it; sets reason when it returns Failed.
  using Dialog =
      std::function<DialogResult(const CameraSettingsDialogData& data, std::string& reason)>;

  using SizeOffer = CameraSizeOffer;
  using DialogOutcome = CameraDialogOutcome;

  // Opens the source's controls, not yet read; null (reason set) when it offers none.
  using ControlsOpener = std::function<std::unique_ptr<CameraControls>(std::string& reason)>;

  // Works on the controls openControls gives (called on first use), stored under deviceName.
  void attach(ControlsOpener openControls, const std::string& deviceName);
  // Lets go of the capture and its controls; everything else then does nothing.
  void detach();
  // Applies the stored entry; false when none was applied. Skipped controls give one
  // warning each; "Error applying stored settings <code>" codes: -1 bad syntax,
  // -2 a value that is not an integer, -3 a name given twice, -4 the controls cannot be read.
  bool load();
  // As load(), but says nothing when no entry is stored (a source that came back).
  bool loadIfStored();
  // Stores the values of the controls in effect; false on failure
  // ("Error getting camera settings -4" when the controls cannot be read).
  bool save();
  // The adjustable controls, read afresh; null when there are none or nothing is attached.
  std::shared_ptr<CameraControls> readControls();
  // Applies the stored entry and opens dialog (if set, and none is open already) on the
  // controls, offering cameras to switch to; then stores them on OK or puts the earlier
  // values back otherwise. Offers the sizes of offer when it has a current size.
  DialogOutcome showDialog(const Dialog& dialog, const std::vector<CameraChoice>& cameras = {},
                           const std::string& cameraId = "", const SizeOffer& offer = {});
  // Stores size beside this device's entry; false (with an error line) on failure.
  bool storeSize(const FrameSize& size);

private:
  bool refreshControls(std::string& reason);
  bool loadEntry(bool warnWhenNone);
  bool readEntry(CameraControls::Values& values, bool warnWhenNone = true) const;
  void applyEntry(const CameraControls::Values& values);
  void reportApplyError(int code, const std::string& reason) const;
  DialogOutcome runDialog(const Dialog& dialog, const std::vector<CameraChoice>& cameras,
                          const std::string& cameraId, const SizeOffer& offer);
  DialogResult callDialog(const Dialog& dialog, const CameraSettingsDialogData& data,
                          std::string& reason);
  static void reportDialogError(const std::string& device, const std::string& reason);
  static void putBack(CameraControls& shown, const CameraControls::Values& earlier);

  ControlsOpener openControls;
  std::string deviceName;
  std::shared_ptr<CameraControls> controls;  // opened on first use
  bool dialogOpen = false;
};
