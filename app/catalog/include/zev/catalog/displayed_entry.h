// DisplayedEntry: the one entry the catalog window displays (SlideObj) and
// the commands on it: showing an entry from the database, from a file or
// from the compression queue (with the questions and status texts that go
// with it), "sh&ow" (458), stepping pages with the page scroll bar (479),
// saving it (407) through the storage dialog (600) into the compression
// queue, the save question on close, and the media buttons (461, 462, 463).
//
// It talks to the catalog window through DisplayedEntryHost, and to the
// status line, page counter, page scroll bar and wait cursor through the UI
// seam (zev::Ui()).
#ifndef ZEV_CATALOG_DISPLAYED_ENTRY_H
#define ZEV_CATALOG_DISPLAYED_ENTRY_H

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <zev/ui/dialogs/storage_dialog.h>

class QTimer;
class QWidget;

namespace zev {

class TBitmapObj;
class TCompQueue;
class TInfoList;

// What the displayed entry needs of the catalog window (TZevDlg).
class DisplayedEntryHost {
public:
  virtual ~DisplayedEntryHost();
  // The catalog's sorted summaries.
  virtual TInfoList &InfoList() = 0;
  // The compression queue (null when the status window could not be made).
  virtual TCompQueue *compressionQueue() const = 0;
  // The note edit (476): its text, and whether the user edited it since the
  // last SetNoteText / SetNoteModified(false).
  virtual std::string NoteText() const = 0;
  virtual void SetNoteText(const std::string &text) = 0;
  virtual bool NoteModified() const = 0;
  virtual void SetNoteModified(bool modified) = 0;
  // The slide window (475) repaints the displayed entry.
  virtual void RepaintSlide() = 0;
  // The slide window as the video commands name it (0: none), and
  // forgetting the clip frame it shows.
  virtual uint32_t SlideVideoWindow() { return 0; }
  virtual void ClearSlideVideo() {}
  // The entry list repaints its items (a summary's markers changed).
  virtual void RepaintList() {}
  // The info panel shows `key` (null clears it).
  virtual void ShowInfo(const std::string *key) = 0;
  // The entry list (490): the selected key ("" when none), selecting a key,
  // refilling from InfoList, the image counter.
  virtual std::string SelectedKey() const = 0;
  virtual bool SelectKey(std::string_view key) = 0;
  virtual void RebuildList(bool resort) = 0;
  virtual void UpdateImageCount() = 0;
  // Deletes the list item of exactly this key (ignoring case).
  virtual void RemoveListKey(const std::string &key) = 0;
  // Something was written to the database (it is compacted at close).
  virtual void MarkModified() = 0;
  // The window that owns the dialogs (the storage dialog).
  virtual QWidget *DialogParent() = 0;
};

// Runs the storage dialog (600) modally on `data` (written back only on OK)
// and returns ui::StorageDialog::kResultOk, kResultNo or kResultCancel.
using StorageDialogRunner = std::function<int(ui::StorageTransfer &data, bool jpegAllowed,
                                              bool keyEditable, QWidget *parent)>;

// Runs the Sound Manager (906) modally for `entry`; returns its result.
using SoundManagerRunner = std::function<int(TBitmapObj &entry, QWidget *parent)>;

// The key shown in the storage dialog for an entry that is not loaded.
inline constexpr std::string_view kFileNameDefaultKey = "<filename default>";

// MCI device types by bit of the media probe.
inline constexpr int kDigitalVideoBit = 2, kWaveAudioBit = 10;

class DisplayedEntry {
public:
  // The host must outlive this object.
  explicit DisplayedEntry(DisplayedEntryHost &host);
  // Releases the displayed entry unless the compression queue holds it.
  ~DisplayedEntry();
  DisplayedEntry(const DisplayedEntry &) = delete;
  DisplayedEntry &operator=(const DisplayedEntry &) = delete;

  // SlideObj: the displayed entry, null when none.
  TBitmapObj *SlideObj() const { return slide_.get(); }
  const std::shared_ptr<TBitmapObj> &SlideRef() const { return slide_; }

  // Shows an entry: from the database by key (fromFile false, no queued
  // object), a new entry made from the file at `keyOrPath` (fromFile), or
  // `queued`, an object waiting in the compression queue. `page` is the
  // 0-based page for a file or queued object; `askToSave` offers a changed
  // displayed entry for saving first. True when an entry is displayed
  // afterwards.
  bool ShowSlideObj(const std::string &keyOrPath, bool fromFile, std::shared_ptr<TBitmapObj> queued,
                    int page, bool askToSave);
  // "sh&ow" (458): the entry selected in the list.
  void ShowSelected();
  // After the page scroll bar was moved: loads the page it names.
  void PageChanged();
  // Forgets the displayed entry (it was deleted, or the catalog closes):
  // released unless the queue holds it; the info panel is not touched.
  void Drop();

  // The save question of closing the catalog. True when closing may go on
  // (nothing to save, No, or saved); false when the save failed after Yes
  // (the user is told, and the entry stays).
  bool QuerySaveOnClose();
  // "&Save" (407).
  void Save();
  // Stores or queues `object`; `ask` runs the storage dialog for a new one.
  bool SaveSlide(const std::shared_ptr<TBitmapObj> &object, bool ask);
  // Runs the storage dialog for `object` until a free key or Cancel is
  // given. Returns false on Cancel; `method` gets 2, 3, 4 or 5 (6 for NO).
  bool StorageMethodDialog(TBitmapObj &object, uint8_t &method);
  // A "working..." summary into InfoList and the object into the queue.
  bool EnqueueNew(const std::shared_ptr<TBitmapObj> &object);
  // True when the database's drive has more than `size` bytes free.
  bool HasDiskSpaceFor(int64_t size) const { return hasDiskSpaceFor(size); }

  // Media buttons.
  void Video();   // 461 (the clip plays while the program goes on)
  void Play();    // 462
  void Record();  // 463
  // The MCI probe: bit i set when device type i could be opened.
  void ProbeMediaDevices();
  bool VideoPossible() const { return devices_.test(kDigitalVideoBit); }
  bool SoundPossible() const { return devices_.test(kWaveAudioBit); }

  // The storage dialog data of this catalog.
  ui::StorageTransfer &Storage() { return storage_; }
  // Replaces the storage dialog (tests); null restores dialog 600.
  void SetStorageDialogRunner(StorageDialogRunner runner);
  // Replaces the free-space measurement of a directory (tests); null
  // restores the file system's.
  void SetFreeDiskProbe(std::function<int64_t(const std::string &directory)> probe);
  // Replaces the Sound Manager dialog (tests); null restores dialog 906.
  void SetSoundManagerRunner(SoundManagerRunner runner);
  // Replaces the opening of a media device type (tests; by default the
  // media layer is asked); null: none opens.
  void SetDeviceProbe(std::function<bool(std::string_view deviceType)> probe);

private:
  bool offerSave(TBitmapObj &object);
  bool hasDiskSpaceFor(int64_t size) const;
  bool queued(const TBitmapObj &object) const;
  void disposeSlide();
  void finishShow();
  bool loadFromDatabase(const std::string &key);
  bool saveStored(TBitmapObj &object);
  std::shared_ptr<TBitmapObj> pageAsNewEntry(TBitmapObj &object);

  DisplayedEntryHost &host_;
  std::shared_ptr<TBitmapObj> slide_;
  ui::StorageTransfer storage_;
  StorageDialogRunner runner_;
  SoundManagerRunner soundManager_;
  std::function<int64_t(const std::string &)> freeDisk_;
  std::function<bool(std::string_view)> deviceProbe_;
  std::bitset<11> devices_;
  // While a clip plays: follows it with the scroll bar and, at its end,
  // goes back to where it started.
  std::unique_ptr<QTimer> playWatch_;
  void watchPlay();
  // The shown clip, opened again if another clip took the media alias.
  bool clipOpen();
};

}  // namespace zev

#endif  // ZEV_CATALOG_DISPLAYED_ENTRY_H
