/*
 * Implements the Recording page. Six check boxes mirror option bits through kBoxes. Two lists
 * offer the loopback and microphone endpoints after a default item, and three lists map audio
 * formats to fixed value tables. OnInitDialog fills the lists and selects the stored values. Apply
 * reads the selections back through the same tables, resolving each endpoint by the id remembered
 * when its list was filled.
 */
#include "ui/pagerecord.h"

#include "app/vorlixapp.h"
#include "platform/base/resstrings.h"

namespace {

constexpr UINT IDC_LOOPBACK = 1301;
constexpr UINT IDC_MICROPHONE = 1302;
constexpr UINT IDC_CHANNELS = 1304;
constexpr UINT IDC_SAMPLERATE = 1305;
constexpr UINT IDC_BITRATE = 1303;

struct BoxBit {
  UINT id;
  DWORD bit;
};
constexpr BoxBit kBoxes[] = {{1140, OPT_PLAYSOUND}, {1142, OPT_HIGHLIGHTAREA}, {1141, OPT_COUNTDOWN},
                             {1143, OPT_WEBCAM},    {1144, OPT_MICROPHONE},    {1145, OPT_SYSTEMAUDIO}};

// Item 0 of each table is the value 0, shown by the list's first resource string; IndexOf falls
// back to it for any value it does not find.
constexpr UINT kChannels[] = {0, 1, 2, 6};
constexpr UINT kSampleRates[] = {0, 44100, 48000};
constexpr UINT kBitRates[] = {0, 12000, 16000, 20000, 24000};  // AAC bytes per second

// Adds count consecutive resource strings starting at firstString, so the Channels list gets
// strings 34102 to 34105.
void Fill(fw::ComboBox *cb, UINT firstString, int count) {
  if (!cb) return;
  cb->ResetContent();
  for (int i = 0; i < count; ++i) cb->AddString(platform::LoadResString(firstString + UINT(i)));
}

void FillEndpoints(fw::ComboBox *cb, UINT defaultString, const std::vector<MYAUDIO_DEVICE_DATA> &devices,
                   std::vector<QString> &ids, int selected) {
  // Filled even without a combo box, so Apply's lookups always see the ids of the list as it was
  // at OnInitDialog.
  ids.clear();
  for (const MYAUDIO_DEVICE_DATA &d : devices) ids.push_back(d.strId);
  if (!cb) return;
  cb->ResetContent();
  cb->AddString(platform::LoadResString(defaultString));
  for (const MYAUDIO_DEVICE_DATA &d : devices) cb->AddString(d.strName);
  // The stored index is shifted past the default item: -1 selects Default (item 0) and 0 the first
  // device, while an index beyond the list leaves no selection.
  cb->SetCurSel(selected + 1);  // past the end: no selection
}

template <size_t N>
int IndexOf(const UINT (&table)[N], UINT value) {
  // Starts at 1, so both a value of 0 and any value not in the table map to item 0.
  for (size_t i = 1; i < N; ++i)
    if (table[i] == value) return int(i);
  return 0;
}

template <size_t N>
UINT ValueAt(const UINT (&table)[N], int index) {
  // An index outside the table, including -1 for no selection, gives 0.
  return index >= 0 && size_t(index) < N ? table[index] : 0;
}

int Sel(const fw::ComboBox *cb) { return cb ? cb->GetCurSel() : -1; }

}  // namespace

// Values 0, 1 and 2 are their own items; anything from 3 up, such as 6, selects item 3, which
// ValueAt turns back into 6.
int ChannelsIndexForValue(UINT channels) { return channels < 3 ? int(channels) : 3; }
UINT ChannelsValueForIndex(int index) { return ValueAt(kChannels, index); }
int SampleRateIndexForValue(UINT rate) { return IndexOf(kSampleRates, rate); }
UINT SampleRateValueForIndex(int index) { return ValueAt(kSampleRates, index); }
int BitRateIndexForValue(UINT bytesPerSecond) { return IndexOf(kBitRates, bytesPerSecond); }
UINT BitRateValueForIndex(int index) { return ValueAt(kBitRates, index); }

int EndpointIndexForSelection(int sel, const std::vector<QString> &ids, const std::vector<MYAUDIO_DEVICE_DATA> &now) {
  // No selection gives -2, kept apart from the -1 of Default.
  if (sel < 0) return -2;
  // sel counts the default item, so list item sel belongs to ids[sel - 1].
  if (sel == 0 || size_t(sel) > ids.size()) return -1;
  const QString &id = ids[size_t(sel - 1)];
  // Searching the current device list by id means a device inserted ahead of the chosen one since
  // the page opened still leaves the chosen device selected.
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i].strId == id) return int(i);
  return -1;
}

void CPageRecord::DoDataExchange() {
  DDX_Control(IDC_LOOPBACK, m_cbLoopback);
  DDX_Control(IDC_MICROPHONE, m_cbMicrophone);
  DDX_Control(IDC_CHANNELS, m_cbChannels);
  DDX_Control(IDC_SAMPLERATE, m_cbSampleRate);
  DDX_Control(IDC_BITRATE, m_cbBitRate);
}

BOOL CPageRecord::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const DWORD flags = theApp.m_nFlags;
  for (const BoxBit &b : kBoxes) CheckDlgButton(b.id, (flags & b.bit) ? fw::BST_CHECKED : fw::BST_UNCHECKED);
  FillEndpoints(m_cbLoopback, 34100, theApp.m_arrLoopbackDevices, m_loopbackIds, theApp.m_nLoopbackId);
  FillEndpoints(m_cbMicrophone, 34101, theApp.m_arrMicrophoneDevices, m_microphoneIds, theApp.m_nMicrophoneId);
  Fill(m_cbChannels, 34102, 4);
  Fill(m_cbSampleRate, 34106, 3);
  Fill(m_cbBitRate, 34109, 5);
  if (m_cbChannels) m_cbChannels->SetCurSel(ChannelsIndexForValue(theApp.m_nAudioChannels));
  if (m_cbSampleRate) m_cbSampleRate->SetCurSel(SampleRateIndexForValue(theApp.m_nAudioSampleRate));
  if (m_cbBitRate) m_cbBitRate->SetCurSel(BitRateIndexForValue(theApp.m_nAudioBitRate));
  return TRUE;
}

BOOL CPageRecord::OnCommand(UINT id, UINT code) {
  if (code == fw::BN_CLICKED || code == fw::CBN_SELCHANGE) EnableParentApply(this, TRUE);
  return CSettingsPage::OnCommand(id, code);
}

void CPageRecord::Apply() {
  if (!HasControls()) return;
  DWORD flags = theApp.m_nFlags;
  for (const BoxBit &b : kBoxes) flags = SetOptionBit(flags, b.bit, IsDlgButtonChecked(b.id) == fw::BST_CHECKED);
  theApp.m_nFlags = flags;
  theApp.m_nLoopbackId = EndpointIndexForSelection(Sel(m_cbLoopback), m_loopbackIds, theApp.m_arrLoopbackDevices);
  theApp.m_nMicrophoneId =
      EndpointIndexForSelection(Sel(m_cbMicrophone), m_microphoneIds, theApp.m_arrMicrophoneDevices);
  theApp.m_nAudioChannels = ChannelsValueForIndex(Sel(m_cbChannels));
  theApp.m_nAudioSampleRate = SampleRateValueForIndex(Sel(m_cbSampleRate));
  theApp.m_nAudioBitRate = BitRateValueForIndex(Sel(m_cbBitRate));
}
