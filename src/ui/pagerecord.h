#pragma once
// The Recording page of the Preferences (template 162): start and stop sounds, countdown,
// recorded-area border, webcam overlay, the two audio sources with their endpoints, and the
// audio format. User-interface thread only.
#include "platform/framework/combobox.h"
#include "app/options.h"
#include "ui/settingspage.h"

#include <QString>
#include <vector>

constexpr UINT IDD_PAGE_RECORD = 162;

class CPageRecord : public CSettingsPage {
 public:
  CPageRecord() : CSettingsPage(IDD_PAGE_RECORD) {}

  void DoDataExchange() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(UINT id, UINT code) override;
  void Apply() override;

  fw::ComboBox *m_cbLoopback = nullptr;
  fw::ComboBox *m_cbMicrophone = nullptr;
  fw::ComboBox *m_cbChannels = nullptr;
  fw::ComboBox *m_cbSampleRate = nullptr;
  fw::ComboBox *m_cbBitRate = nullptr;

 private:
  // Endpoint ids of the list items after "Default", as the lists were filled: the choice is
  // collected by id, so that endpoints coming or going meanwhile never select another device.
  std::vector<QString> m_loopbackIds, m_microphoneIds;
};

// Value tables of the page: list item <-> option value.
int ChannelsIndexForValue(UINT channels);
UINT ChannelsValueForIndex(int index);
int SampleRateIndexForValue(UINT rate);
UINT SampleRateValueForIndex(int index);
int BitRateIndexForValue(UINT bytesPerSecond);
UINT BitRateValueForIndex(int index);
// The stored endpoint index for a list selection: -1 for "Default" (item 0), -2 without a
// selection, else the index of the endpoint with the chosen id in the current list (-1 when it
// has gone).
int EndpointIndexForSelection(int sel, const std::vector<QString> &ids, const std::vector<MYAUDIO_DEVICE_DATA> &now);
