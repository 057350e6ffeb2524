#pragma once
// The media player: plays an MP4/MOV file (H.264 video, AAC audio, local files only) or one of the
// program's own media sources (the live preview) into a video presenter, with its audio through
// the program's audio session.
//
// Threading: create and call the player on the user-interface thread (the thread that runs a Qt
// event loop). Commands return at once; their outcome arrives as events, delivered to the
// callback on that same thread, one at a time, in the order of the commands that caused them,
// never from inside a command call. Playback itself runs on the player's own threads.
//
// Clock: the audio stream when the item has audio and an audio server is there, otherwise the
// system clock (platform::SystemClock()). At rates other than 1.0 the audio is left out and the
// system clock runs at that rate.
#include "platform/media/propvariant.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

namespace platform::media {

struct IMFPMediaPlayer;
struct IMFPMediaItem;

enum MFP_MEDIAPLAYER_STATE {
  MFP_MEDIAPLAYER_STATE_EMPTY = 0,
  MFP_MEDIAPLAYER_STATE_STOPPED = 1,
  MFP_MEDIAPLAYER_STATE_PLAYING = 2,
  MFP_MEDIAPLAYER_STATE_PAUSED = 3,
  MFP_MEDIAPLAYER_STATE_SHUTDOWN = 4,
};

enum MFP_EVENT_TYPE {
  MFP_EVENT_TYPE_PLAY = 0,
  MFP_EVENT_TYPE_PAUSE = 1,
  MFP_EVENT_TYPE_STOP = 2,
  MFP_EVENT_TYPE_POSITION_SET = 3,
  MFP_EVENT_TYPE_RATE_SET = 4,
  MFP_EVENT_TYPE_MEDIAITEM_CREATED = 5,
  MFP_EVENT_TYPE_MEDIAITEM_SET = 6,
  MFP_EVENT_TYPE_FRAME_STEP = 7,
  MFP_EVENT_TYPE_MEDIAITEM_CLEARED = 8,
  MFP_EVENT_TYPE_MF = 9,
  MFP_EVENT_TYPE_ERROR = 10,
  MFP_EVENT_TYPE_PLAYBACK_ENDED = 11,
  MFP_EVENT_TYPE_ACQUIRE_USER_CREDENTIAL = 12,
};

// Every event starts with the header; the event types that concern an item carry it after the
// header (valid during the callback; AddRef to keep it).
struct MFP_EVENT_HEADER {
  MFP_EVENT_TYPE eEventType = MFP_EVENT_TYPE_PLAY;
  HRESULT hrEvent = S_OK;
  IMFPMediaPlayer *pMediaPlayer = nullptr;
  MFP_MEDIAPLAYER_STATE eState = MFP_MEDIAPLAYER_STATE_EMPTY;
  void *pPropertyStore = nullptr;
};
struct MFP_ITEM_EVENT {
  MFP_EVENT_HEADER header;
  IMFPMediaItem *pMediaItem = nullptr;
};
using MFP_PLAY_EVENT = MFP_ITEM_EVENT;
using MFP_PAUSE_EVENT = MFP_ITEM_EVENT;
using MFP_STOP_EVENT = MFP_ITEM_EVENT;
using MFP_POSITION_SET_EVENT = MFP_ITEM_EVENT;
using MFP_MEDIAITEM_SET_EVENT = MFP_ITEM_EVENT;
using MFP_MEDIAITEM_CLEARED_EVENT = MFP_ITEM_EVENT;
using MFP_PLAYBACK_ENDED_EVENT = MFP_ITEM_EVENT;
struct MFP_RATE_SET_EVENT {
  MFP_EVENT_HEADER header;
  IMFPMediaItem *pMediaItem = nullptr;
  float flRate = 1.0f;
};
struct MFP_MEDIAITEM_CREATED_EVENT {
  MFP_EVENT_HEADER header;
  IMFPMediaItem *pMediaItem = nullptr;
  std::uintptr_t dwUserData = 0;
};
struct MFP_ERROR_EVENT {
  MFP_EVENT_HEADER header;
};

constexpr IID IID_IMFPMediaPlayerCallback = MakeGuid(0x766C8FFB, 0x5FDB, 0x4fea, 0xA2, 0x8D, 0xB9, 0x12, 0x99, 0x6F, 0x51, 0xBD);
constexpr IID IID_IMFPMediaPlayer = MakeGuid(0xA714590A, 0x58AF, 0x430a, 0x85, 0xBF, 0x44, 0xF5, 0xEC, 0x83, 0x8D, 0x85);
constexpr IID IID_IMFPMediaItem = MakeGuid(0x90EB3E6B, 0xECBF, 0x45cc, 0xB1, 0xDA, 0xC6, 0xFE, 0x3E, 0xA7, 0x0D, 0x57);

// Item characteristics.
constexpr DWORD MFP_MEDIAITEM_IS_LIVE = 0x1;
constexpr DWORD MFP_MEDIAITEM_CAN_SEEK = 0x2;
constexpr DWORD MFP_MEDIAITEM_CAN_PAUSE = 0x4;
constexpr DWORD MFP_MEDIAITEM_HAS_SLOW_SEEK = 0x8;

// Position type: 100 ns units.
constexpr GUID MFP_POSITIONTYPE_100NS = GUID_NULL;

struct IMFPMediaPlayerCallback : IUnknown {
  virtual void OnMediaPlayerEvent(MFP_EVENT_HEADER *pEventHeader) = 0;
};

struct IMFPMediaItem : IUnknown {
  virtual HRESULT GetMediaPlayer(IMFPMediaPlayer **ppMediaPlayer) = 0;
  virtual HRESULT GetURL(QString *url) = 0;
  // The media source object an item was made from (E_FAIL... for a file item: MF_E_NOT_FOUND).
  virtual HRESULT GetObject(IUnknown **ppObject) = 0;
  virtual HRESULT GetUserData(std::uintptr_t *pdwUserData) = 0;
  virtual HRESULT HasVideo(BOOL *pfHasVideo, BOOL *pfSelected) = 0;
  virtual HRESULT HasAudio(BOOL *pfHasAudio, BOOL *pfSelected) = 0;
  virtual HRESULT GetCharacteristics(DWORD *pCharacteristics) = 0;
  // VT_I8 duration in 100 ns; VT_EMPTY for a live item.
  virtual HRESULT GetDuration(REFGUID guidPositionType, PROPVARIANT *pvDurationValue) = 0;
  // The item's streams, in the file's (or the source's) order.
  virtual HRESULT GetNumberOfStreams(DWORD *pdwStreamCount) = 0;
  // An attribute of a stream's media type. Known: MF_MT_FRAME_RATE (VT_UI8, numerator << 32 |
  // denominator) of a video stream. MF_E_ATTRIBUTENOTFOUND when the stream has no such value,
  // MF_E_INVALIDSTREAMNUMBER past the last stream.
  virtual HRESULT GetStreamAttribute(DWORD dwStreamIndex, REFGUID guidMFAttribute, PROPVARIANT *pvValue) = 0;
};

struct IMFPMediaPlayer : IUnknown {
  virtual HRESULT Play() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // Shows the frame at or after the position (an exact frame, not the key frame before it).
  virtual HRESULT SetPosition(REFGUID guidPositionType, const PROPVARIANT *pvPositionValue) = 0;
  virtual HRESULT GetPosition(REFGUID guidPositionType, PROPVARIANT *pvPositionValue) = 0;
  virtual HRESULT GetDuration(REFGUID guidPositionType, PROPVARIANT *pvDurationValue) = 0;
  // 0.125 to 8; MF_E_UNSUPPORTED_RATE otherwise (and for a live item other than 1).
  virtual HRESULT SetRate(float flRate) = 0;
  virtual HRESULT GetRate(float *pflRate) = 0;
  virtual HRESULT GetSupportedRates(BOOL fForwardDirection, float *pflSlowestRate, float *pflFastestRate) = 0;
  virtual HRESULT GetState(MFP_MEDIAPLAYER_STATE *peState) = 0;
  // Asynchronous (fSync FALSE): MFP_EVENT_TYPE_MEDIAITEM_CREATED follows. Only local MP4/MOV
  // files (a path or a file: URL); anything else gives MF_E_UNSUPPORTED_SCHEME or
  // MF_E_UNSUPPORTED_BYTESTREAM_TYPE in the event.
  virtual HRESULT CreateMediaItemFromURL(const QString &url, BOOL fSync, std::uintptr_t dwUserData,
                                         IMFPMediaItem **ppMediaItem) = 0;
  // pIUnknownObj: an IMFMediaSource.
  virtual HRESULT CreateMediaItemFromObject(IUnknown *pIUnknownObj, BOOL fSync, std::uintptr_t dwUserData,
                                            IMFPMediaItem **ppMediaItem) = 0;
  virtual HRESULT SetMediaItem(IMFPMediaItem *pIMFPMediaItem) = 0;
  virtual HRESULT ClearMediaItem() = 0;
  virtual HRESULT GetMediaItem(IMFPMediaItem **ppIMFPMediaItem) = 0;
  // The player's own stream volume (0 to 1) and mute, beneath the session's.
  virtual HRESULT GetVolume(float *pflVolume) = 0;
  virtual HRESULT SetVolume(float flVolume) = 0;
  virtual HRESULT GetMute(BOOL *pfMute) = 0;
  virtual HRESULT SetMute(BOOL fMute) = 0;
  // Frame size of the video and its aspect-ratio size (pixel aspect applied); either may be null.
  virtual HRESULT GetNativeVideoSize(SIZE *pszVideo, SIZE *pszARVideo) = 0;
  // Redraws the video after the window was resized or uncovered.
  virtual HRESULT UpdateVideo() = 0;
  virtual HRESULT Shutdown() = 0;
};

// Where the player shows its video. Present/Clear come from the player's threads; the
// implementation hands the picture to its own thread.
class VideoPresenter {
 public:
  virtual ~VideoPresenter() = default;
  // A frame in 32-bit B, G, R, X order; the presenter scales it to fit and letterboxes it.
  // pts100ns: the frame's presentation time (for live frames, the sample time).
  virtual void Present(const QImage &frame, LONGLONG pts100ns) = 0;
  // The size frames are best delivered in (the area they are shown in); empty = native size.
  virtual QSize TargetSize() const = 0;
  // Paints the last frame again.
  virtual void Update() = 0;
  // The player has shut down: nothing more will be presented.
  virtual void Close() {}
};

// Makes a player that shows video through presenter (shared with the player; may be null for
// audio only) and reports to callback. Must be called on the user-interface thread.
HRESULT CreateMediaPlayerCore(IMFPMediaPlayerCallback *callback, std::shared_ptr<VideoPresenter> presenter,
                              IMFPMediaPlayer **ppMediaPlayer);

}  // namespace platform::media
