// Names of new recordings: pattern tags, invalid characters, the first free number, the extension.
#include "app/vorlixapp.h"

#include "platform/base/clock.h"

#include <QFile>

#include <sys/stat.h>

#include <vector>

namespace {

// The extension as the system's path functions find it: the text after the last dot of the last
// path component, unless a blank or a separator follows that dot. -1 when there is none.
int ExtensionDot(const QString &path) {
  int dot = -1;
  for (int i = 0; i < path.size(); ++i) {
    const QChar c = path[i];
    if (c == QLatin1Char('.'))
      dot = i;
    else if (c == QLatin1Char(' ') || c == QLatin1Char('/') || c == QLatin1Char('\\'))
      dot = -1;
  }
  return dot;
}

bool IsInvalidNameChar(QChar c) {
  switch (c.unicode()) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

// True when something, even a dangling link, already has this name.
bool PathTaken(const QString &path) {
  struct stat st{};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

struct NumberTag {
  const char *tag;
  int width;   // minimum digits
  UINT bound;  // the search tries numbers up to this one first
};
constexpr NumberTag kNumberTags[] = {
    {"%NUM%", 1, 999999}, {"%NUM1%", 1, 9},     {"%NUM2%", 2, 99},
    {"%NUM3%", 3, 999},   {"%NUM4%", 4, 9999},  {"%NUM5%", 5, 99999},
};

// One piece of the expanded name: literal text, or a place for the running number.
struct Piece {
  QString text;
  int numberWidth = 0;  // > 0: a number place with this minimum width
};

QString Join(const std::vector<Piece> &pieces, UINT n) {
  QString out;
  for (const Piece &p : pieces)
    out += p.numberWidth ? QStringLiteral("%1").arg(n, p.numberWidth, 10, QLatin1Char('0')) : p.text;
  return out;
}

}  // namespace

BOOL EnsureDefaultExtension(QString &path) {
  if (path.isEmpty()) return FALSE;
  const int dot = ExtensionDot(path);
  const QString ext = GetDefaultExtension(0);
  if (dot >= 0 && path.mid(dot + 1).compare(ext, Qt::CaseInsensitive) == 0) return FALSE;
  if (dot >= 0) path.truncate(dot);
  path += QLatin1Char('.') + ext;
  return TRUE;
}

QString GetDefaultExtension(int formatIndex) {
  return formatIndex == 0 ? QStringLiteral("mp4") : QString();
}

int GetOutputFormatIndex(const QString &path) {
  const int dot = ExtensionDot(path);
  if (dot < 0) return -1;
  return path.mid(dot + 1).compare(GetDefaultExtension(0), Qt::CaseInsensitive) == 0 ? 0 : -1;
}

QString CVorlixApp::GetOutputFileName(std::optional<QString> folder, std::optional<QString> pattern) {
  const platform::SYSTEMTIME st = platform::GetLocalTime();  // one reading for every tag
  const QString pat = pattern ? *pattern : m_strAutoName;

  const QString date = QString::asprintf("%d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
  const QString fdate = QString::asprintf("%02d-%02d-%d", st.wDay, st.wMonth, st.wYear);
  const QString time = QString::asprintf("%02d-%02d-%02d", st.wHour, st.wMinute, st.wSecond);

  std::vector<Piece> pieces(1);
  UINT bound = 0;  // 0 = no number place
  auto matches = [&](int at, const char *tag) {
    const QLatin1String t(tag);
    return pat.size() - at >= t.size() && QStringView(pat).mid(at, t.size()).compare(t, Qt::CaseInsensitive) == 0;
  };
  for (int i = 0; i < pat.size();) {
    const QChar c = pat[i];
    if (c != QLatin1Char('%')) {
      pieces.back().text += IsInvalidNameChar(c) ? QLatin1Char('_') : c;
      ++i;
      continue;
    }
    if (matches(i, "%DATE%")) {
      pieces.back().text += date;
      i += 6;
    } else if (matches(i, "%FDATE%")) {
      pieces.back().text += fdate;
      i += 7;
    } else if (matches(i, "%TIME%")) {
      pieces.back().text += time;
      i += 6;
    } else {
      const NumberTag *found = nullptr;
      for (const NumberTag &t : kNumberTags) {
        if (matches(i, t.tag)) {
          found = &t;
          break;
        }
      }
      if (found) {
        // The last number tag decides the search bound; each place keeps its own width.
        pieces.push_back(Piece{{}, found->width});
        pieces.emplace_back();
        bound = found->bound;
        i += int(qstrlen(found->tag));
      } else {
        pieces.back().text += QLatin1Char('%');
        i += (i + 1 < pat.size() && pat[i + 1] == QLatin1Char('%')) ? 2 : 1;
      }
    }
  }

  QString name;
  if (bound == 0) {
    name = Join(pieces, 0);
  } else {
    QString dir = folder ? *folder : (!m_strCurDir.isEmpty() ? m_strCurDir : m_strAutoDir);
    dir = ResolveOutputFolder(dir);
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    auto candidate = [&](UINT n) {
      QString path = dir + Join(pieces, n);
      EnsureDefaultExtension(path);
      return path;
    };
    // Every number up to the tag's bound taken: handing out a taken name would overwrite that
    // recording, so the search goes on past the bound (the number just gets more digits), for
    // at most kPastBound more numbers. A number that only the extension rule sees (clip.%NUM%)
    // never changes the candidate: once a candidate repeats, no number can help.
    constexpr UINT kPastBound = 999999;
    const UINT last = bound + kPastBound;  // bound <= 999999: no overflow
    QString previous;
    bool found = false;
    for (UINT n = 1; n <= last; ++n) {
      const QString path = candidate(n);
      if (n > 1 && path == previous) break;
      if (!PathTaken(path)) {
        name = Join(pieces, n);
        found = true;
        break;
      }
      previous = path;
    }
    // No free name: the empty name, which the caller refuses to record under.
    if (!found) return QString();
  }
  if (!name.isEmpty()) EnsureDefaultExtension(name);
  return name;
}
