#pragma once
// One request to the live media source (open, start, pause, stop, capture a frame), carried as the
// state object of a work item on the standard work queue to CVorlixSource::Invoke.
#include "platform/media/descriptors.h"
#include "platform/media/propvariant.h"
#include "platform/media/workqueue.h"

#include <QString>

#include <atomic>
#include <memory>

// {A05AD89C-1048-4BFF-B5DF-1AD5A5B746B4}
constexpr IID IID_ISourceOperation = MakeGuid(0xA05AD89C, 0x1048, 0x4BFF, 0xB5, 0xDF, 0x1A, 0xD5, 0xA5, 0xB7, 0x46, 0xB4);

// Operation types.
constexpr int SOURCE_OP_OPEN = 0;
constexpr int SOURCE_OP_START = 1;
constexpr int SOURCE_OP_PAUSE = 2;
constexpr int SOURCE_OP_STOP = 3;
constexpr int SOURCE_OP_REQUEST_SAMPLE = 4;

struct ISourceOperation : IUnknown {
  // MF_E_INVALIDREQUEST when the operation carries no descriptor.
  virtual HRESULT GetPresentationDescriptor(platform::media::PresentationDescriptor **ppPD) = 0;
  // Stores the seek flag, then a copy of the value.
  virtual HRESULT SetData(const platform::media::PROPVARIANT &var, bool bSeek) = 0;
  // The stored value; valid while the operation lives.
  virtual platform::media::PROPVARIANT *GetData() = 0;
  virtual bool IsSeek() = 0;
  virtual int GetOp() = 0;
  // The capture description text of an open operation, or null.
  virtual const QString *GetUrl() = 0;
  virtual HRESULT GetAsyncResult(platform::media::IMFAsyncResult **ppResult) = 0;
};

// Built with a reference count of 0: the creator's AddRef makes it 1. Thread-safe counting; the
// data is written before the operation is queued and only read afterwards.
class SourceOperation final : public ISourceOperation {
 public:
  // Null when memory runs out.
  static SourceOperation *Create(int nOp);
  static SourceOperation *Create(int nOp, platform::media::PresentationDescriptor *pPD);
  static SourceOperation *Create(int nOp, const QString &url, platform::media::IMFAsyncResult *pResult);

  HRESULT QueryInterface(REFIID riid, void **ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPresentationDescriptor(platform::media::PresentationDescriptor **ppPD) override;
  HRESULT SetData(const platform::media::PROPVARIANT &var, bool bSeek) override;
  platform::media::PROPVARIANT *GetData() override { return &m_varData; }
  bool IsSeek() override { return m_bSeek; }
  int GetOp() override { return m_nOp; }
  const QString *GetUrl() override { return m_pszUrl.get(); }
  HRESULT GetAsyncResult(platform::media::IMFAsyncResult **ppResult) override;

 private:
  explicit SourceOperation(int nOp) : m_nOp(nOp) {}
  ~SourceOperation() override;

  std::atomic<ULONG> m_nRefCount{0};
  bool m_bSeek = false;
  int m_nOp;
  platform::media::PROPVARIANT m_varData;
  platform::ComPtr<platform::media::PresentationDescriptor> m_pPD;
  platform::ComPtr<platform::media::IMFAsyncResult> m_pResult;
  std::unique_ptr<QString> m_pszUrl;
};
