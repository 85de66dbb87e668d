// SPDX-License-Identifier: GPL-3.0-or-later
// Where a JPEG ends: its segments after SOI, the entropy-coded data of each
// scan, and the EOI marker that closes the image; then the images and the
// video appended to it that its own segments declare: the images of a
// Multi-Picture Format index (CIPA DC-007: a gain map, the other views of a
// multi-picture file), and the video of a motion photo (XMP GCamera
// MicroVideoOffset, or the items of a Container Directory).
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "recovery/end/Readers.h"

namespace salvora::end {
namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kDri = 0xDD;
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kJpegLsFrame = 0xF7;

bool IsRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC), and the JPEG-LS frame.
bool IsFrame(std::uint8_t code) {
  return (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) || code == kJpegLsFrame;
}

// Markers followed by a two-byte length: C0-CF, DA-DF (SOS, DQT, DNL, DRI,
// DHP, EXP), E0-EF (APPn), F0-FE (JPGn, JPEG-LS parameters, COM).
bool HasLength(std::uint8_t code) {
  return code >= 0xC0 && code != 0xFF && !IsRestart(code) && code != kSoi && code != kEoi;
}

// The parts a primary image declares after its EOI, each checked where it begins.
enum class TPartKind : std::uint8_t {
  Jpeg,  // SOI and a segment
  Iso,   // an ISO base media file: its ftyp box
};

struct TPart {
  std::uint64_t Start = 0;
  std::uint64_t Length = 0;
  TPartKind Kind = TPartKind::Jpeg;
};

constexpr std::size_t kMaxParts = 16;
constexpr std::size_t kCheckBytes = 8;   // the bytes a part is checked by
constexpr std::size_t kMaxItems = 8;     // items of a Container Directory
constexpr std::size_t kMpfBytes = 4096;  // an MPF segment from its byte order mark: its index
constexpr std::uint64_t kMaxPart = std::uint64_t{1} << 40;
constexpr std::string_view kXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kMpfId{"MPF\0", 4};

// Whether the first kCheckBytes bytes of a part are what its kind begins with.
bool BeginsPart(const TPart& part, const std::uint8_t* bytes) {
  if (part.Kind == TPartKind::Jpeg) {
    // SOI, then a segment's marker and a length that fits.
    const unsigned length = static_cast<unsigned>(bytes[4] << 8 | bytes[5]);
    return bytes[0] == 0xFF && bytes[1] == kSoi && bytes[2] == 0xFF && HasLength(bytes[3]) && length >= 2 &&
           4 + length <= part.Length;
  }
  // ftyp: size, type, major brand, minor version, compatible brands.
  const std::uint32_t size = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                             static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  return std::memcmp(bytes + 4, "ftyp", 4) == 0 && size >= 16 && size % 4 == 0 && size <= 4096 && size <= part.Length;
}

// A decimal number with blanks around it; -1 when it is none.
std::int64_t Decimal(std::string_view text) {
  while (!text.empty() &&
         (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  if (text.empty() || text.size() > 15) return -1;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

/// The fields of a motion photo's XMP packet, taken from its bytes as they
/// pass, in attribute form (Item:Length="1234") or element form
/// (<Item:Length>1234</Item:Length>). A tag, an attribute or a value longer
/// than the fixed buffers hold matches nothing.
class TXmpScanner {
 public:
  enum class TMime : std::uint8_t { Missing, Jpeg, Iso, Other };
  struct TItem {
    TMime Mime = TMime::Missing;
    bool NotPrimary = false;  // a Semantic other than Primary
    std::int64_t Length = -1;
    std::int64_t Padding = 0;
  };

  void Reset() {
    m_MicroVideoOffset = 0;
    m_ItemCount = 0;
    m_DirectoryBroken = false;
    BeginPacket();
  }

  /// The next XMP segment begins.
  void BeginPacket() {
    m_State = TState::Text;
    m_InDirectory = false;
    m_ItemOpenedByLi = false;
    m_OpenField = TField::None;
    m_TextField = TField::None;
    m_Name.Clear();
    m_Attribute.Clear();
    m_Value.Clear();
  }

  void Feed(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Step(static_cast<char>(bytes[i]));
  }

  [[nodiscard]] std::uint64_t MicroVideoOffset() const { return m_MicroVideoOffset; }
  /// The directory's items, none when it could not be read whole.
  [[nodiscard]] std::size_t ItemCount() const { return m_DirectoryBroken ? 0 : m_ItemCount; }
  [[nodiscard]] const TItem& Item(std::size_t index) const { return m_Items[index]; }

 private:
  enum class TState {
    Text,        // between tags, or an element's value
    TagOpen,     // after '<'
    Name,        // a start tag's name
    Attributes,  // between attributes
    AttrName,
    AttrEquals,  // blanks before '='
    AttrQuote,   // blanks before the value's quote
    AttrValue,
    SelfClose,  // after '/' in a start tag
    EndName,    // an end tag's name
    Skip,       // a declaration, a processing instruction or a comment, to '>'
  };
  enum class TField { None, MicroVideoOffset, Mime, Semantic, Length, Padding };

  struct TText {
    std::array<char, 40> Bytes{};
    std::size_t Size = 0;
    bool Long = false;
    void Clear() {
      Size = 0;
      Long = false;
    }
    void Add(char c) {
      if (Size < Bytes.size()) {
        Bytes[Size++] = c;
      } else {
        Long = true;
      }
    }
    [[nodiscard]] std::string_view View() const {
      return Long ? std::string_view("\x01") : std::string_view(Bytes.data(), Size);
    }
  };

  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  static TField FieldOf(std::string_view name) {
    if (name == "GCamera:MicroVideoOffset" || name == "Camera:MicroVideoOffset") return TField::MicroVideoOffset;
    if (name == "Item:Mime") return TField::Mime;
    if (name == "Item:Semantic") return TField::Semantic;
    if (name == "Item:Length") return TField::Length;
    if (name == "Item:Padding") return TField::Padding;
    return TField::None;
  }

  void Step(char c) {
    switch (m_State) {
      case TState::Text:
        if (c == '<') {
          if (m_TextField != TField::None) Apply(m_TextField, m_Value.View());
          m_TextField = TField::None;
          m_State = TState::TagOpen;
        } else if (m_TextField != TField::None) {
          m_Value.Add(c);
        }
        return;
      case TState::TagOpen:
        m_Name.Clear();
        if (c == '/') {
          m_State = TState::EndName;
        } else if (c == '?' || c == '!') {
          m_State = TState::Skip;
        } else {
          m_Name.Add(c);
          m_State = TState::Name;
        }
        return;
      case TState::Name:
        if (IsBlank(c) || c == '/' || c == '>') {
          OnStartTag();
          m_State = TState::Attributes;
          Step(c);
        } else {
          m_Name.Add(c);
        }
        return;
      case TState::Attributes:
        if (c == '/') {
          m_State = TState::SelfClose;
        } else if (c == '>') {
          OnStartTagEnd();
        } else if (!IsBlank(c)) {
          m_Attribute.Clear();
          m_Attribute.Add(c);
          m_State = TState::AttrName;
        }
        return;
      case TState::AttrName:
        if (c == '=') {
          m_State = TState::AttrQuote;
        } else if (IsBlank(c)) {
          m_State = TState::AttrEquals;
        } else {
          m_Attribute.Add(c);
        }
        return;
      case TState::AttrEquals:
        if (c == '=') {
          m_State = TState::AttrQuote;
        } else if (!IsBlank(c)) {
          m_State = TState::Skip;
        }
        return;
      case TState::AttrQuote:
        if (c == '"' || c == '\'') {
          m_Quote = c;
          m_Value.Clear();
          m_State = TState::AttrValue;
        } else if (!IsBlank(c)) {
          m_State = TState::Skip;
        }
        return;
      case TState::AttrValue:
        if (c == m_Quote) {
          Apply(FieldOf(m_Attribute.View()), m_Value.View());
          m_State = TState::Attributes;
        } else {
          m_Value.Add(c);
        }
        return;
      case TState::SelfClose:
        m_OpenField = TField::None;
        m_State = c == '>' ? TState::Text : TState::Skip;
        if (c == '>') OnEndTag();
        return;
      case TState::EndName:
        if (c == '>') {
          OnEndTag();
          m_State = TState::Text;
        } else if (!IsBlank(c)) {
          m_Name.Add(c);
        }
        return;
      case TState::Skip:
        if (c == '>') m_State = TState::Text;
        return;
    }
  }

  void OnStartTag() {
    const std::string_view name = m_Name.View();
    if (name == "Container:Directory") {
      m_InDirectory = true;
      m_ItemCount = 0;
      m_DirectoryBroken = false;
    } else if (m_InDirectory && name == "rdf:li") {
      NewItem();
      m_ItemOpenedByLi = true;
    } else if (m_InDirectory && name == "Container:Item") {
      if (!m_ItemOpenedByLi) NewItem();
      m_ItemOpenedByLi = false;
    }
    m_OpenField = FieldOf(name);
  }

  // '>' of a start tag: an element whose value is its text.
  void OnStartTagEnd() {
    m_TextField = m_OpenField;
    m_OpenField = TField::None;
    m_Value.Clear();
    m_State = TState::Text;
  }

  // The name is in m_Name (an end tag, or a start tag closed by "/>").
  void OnEndTag() {
    if (m_Name.View() == "Container:Directory") m_InDirectory = false;
  }

  void NewItem() {
    if (m_ItemCount == kMaxItems) {
      m_DirectoryBroken = true;
      return;
    }
    m_Items[m_ItemCount++] = TItem{};
  }

  void Apply(TField field, std::string_view value) {
    if (field == TField::None) return;
    if (field == TField::MicroVideoOffset) {
      const std::int64_t offset = Decimal(value);
      m_MicroVideoOffset = offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
      return;
    }
    if (!m_InDirectory || m_ItemCount == 0 || m_DirectoryBroken) return;
    TItem& item = m_Items[m_ItemCount - 1];
    switch (field) {
      case TField::Mime:
        item.Mime =
            value == "image/jpeg" ? TMime::Jpeg
            : value.substr(0, 6) == "video/" || value == "image/heic" || value == "image/heif" || value == "image/avif"
                ? TMime::Iso
                : TMime::Other;
        break;
      case TField::Semantic:
        item.NotPrimary = value != "Primary";
        break;
      case TField::Length:
        item.Length = Decimal(value);
        break;
      case TField::Padding:
        item.Padding = Decimal(value);
        break;
      default:
        break;
    }
  }

  TState m_State = TState::Text;
  TText m_Name;
  TText m_Attribute;
  TText m_Value;
  char m_Quote = '"';
  TField m_OpenField = TField::None;  // the start tag being read names a field
  TField m_TextField = TField::None;  // the text being read is a field's value
  bool m_InDirectory = false;
  bool m_ItemOpenedByLi = false;  // the last item began with rdf:li, its Container:Item not seen
  std::uint64_t m_MicroVideoOffset = 0;
  std::array<TItem, kMaxItems> m_Items{};
  std::size_t m_ItemCount = 0;
  bool m_DirectoryBroken = false;  // more items than kept
};

// Walks the markers byte by byte (entropy-coded data makes up most of a JPEG,
// and is passed over with memchr). A segment's length is trusted to skip it,
// so an Exif thumbnail or a preview JPEG in an APPn segment never ends the file.
// The XMP and MPF segments are read as they pass; at the primary image's EOI
// the parts they declare after it are checked one by one where each begins,
// and the file ends after the furthest part found before the first one that
// is not there (at the EOI when none is).
class TJpegEndReader final : public TEndReader {
 public:
  void Reset() override {
    m_Step = TStep::Soi0;
    m_Position = 0;
    m_End = 0;
    m_LowFrom = 0;
    m_BrokenAt = 0;
    m_ScanEnd = 0;
    m_SegmentEnd = 0;
    m_SegmentData = 0;
    m_Marker = 0;
    m_Length = 0;
    m_HeadSize = 0;
    m_HeadHave = 0;
    m_Remaining = 0;
    m_SeenFrame = false;
    m_JpegLs = false;
    m_Inspect = TInspect::None;
    m_IdWant = 0;
    m_IdHave = 0;
    m_Xmp.Reset();
    m_MpfSize = 0;
    m_MpfMark = 0;
    m_MpfImageCount = 0;
    m_PartCount = 0;
    m_PartIndex = 0;
    m_VerifiedEnd = 0;
    m_CheckAt = 0;
    m_CheckHave = 0;
  }

  TEndState Feed(const std::uint8_t* data, std::size_t size) override {
    std::size_t i = 0;
    while (i < size && m_Step != TStep::Ended && m_Step != TStep::NotThis) {
      if (m_Step == TStep::Tail) {
        i = FeedTail(data, size, i);
        continue;
      }
      if (m_Step == TStep::Entropy) {
        // Coded data is dense: a long stretch of it without a byte of the
        // upper half (zeros, text) is none, and the scan ended where it began.
        if (m_LowFrom < m_SegmentEnd) m_LowFrom = m_SegmentEnd;
        const void* mark = std::memchr(data + i, 0xFF, size - i);
        const std::size_t end =
            mark == nullptr ? size : static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - data);
        const std::size_t high = LastHighByte(data, i, end);
        if (high != kNone) m_LowFrom = m_Position + high + 1;
        if (m_Position + end - m_LowFrom > kMaxLowRun) {
          m_BrokenAt = m_LowFrom;
          m_Step = TStep::NotThis;
          i = end;
          break;
        }
        if (mark == nullptr) {
          i = size;
          break;
        }
        i = end + 1;
        m_LowFrom = m_Position + i;
        m_Step = TStep::EntropyMark;
        continue;
      }
      if (m_Step == TStep::SegmentSkip) {
        const std::size_t passed = static_cast<std::size_t>(std::min<std::uint64_t>(m_Remaining, size - i));
        if (m_Inspect != TInspect::None) Inspect(data + i, passed);
        m_Remaining -= passed;
        i += passed;
        if (m_Remaining == 0) {
          if (m_Inspect == TInspect::Mpf) ReadMpf();
          m_Inspect = TInspect::None;
          m_Step = m_Marker == kSos ? TStep::Entropy : TStep::Marker;
        }
        continue;
      }
      Step(data[i], m_Position + i);
      ++i;
    }
    m_Position += i;
    if (m_Step == TStep::Ended) return TEndState::Ended;
    if (m_Step == TStep::NotThis) return TEndState::NotThis;
    return TEndState::More;
  }

  [[nodiscard]] std::uint64_t End() const override { return m_End; }

  // Broken after a scan: the file ends where its coded data stopped being
  // such, or where the last scan ended.
  [[nodiscard]] std::uint64_t BrokenEnd() const override {
    if (m_Step != TStep::NotThis) return 0;
    return m_BrokenAt != 0 ? m_BrokenAt : m_ScanEnd;
  }

  [[nodiscard]] bool Continues(std::uint64_t offset) const override {
    switch (m_Step) {
      case TStep::Ended:
        return offset < m_End;
      case TStep::Tail:
        return offset < m_VerifiedEnd;  // inside the parts already found, or between them
      case TStep::SegmentHead:
      case TStep::SegmentSkip:
        // Only a segment can hold another file's start (an Exif thumbnail, a
        // preview in a maker note); in entropy-coded data FF D8 would be a marker.
        return offset < m_SegmentEnd;
      default:
        return false;
    }
  }

  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    return Continues(offset) || Knows(offset, next);
  }

  [[nodiscard]] bool Knows(std::uint64_t offset, std::span<const std::uint8_t> next) const override {
    if (m_Step != TStep::Tail) return false;
    // The next part expected, when it begins at `offset` or just before it:
    // its first bytes are those fed since it began, then `next`.
    const TPart& part = m_Parts[m_PartIndex];
    if (offset < part.Start || offset - part.Start >= kCheckBytes) return false;
    const std::size_t fed = static_cast<std::size_t>(offset - part.Start);
    if (fed > 0 && (m_CheckAt != part.Start || m_CheckHave != fed)) return false;
    if (next.size() < kCheckBytes - fed) return false;
    std::array<std::uint8_t, kCheckBytes> bytes{};
    std::copy_n(m_Check.begin(), fed, bytes.begin());
    std::copy_n(next.begin(), kCheckBytes - fed, bytes.begin() + static_cast<std::ptrdiff_t>(fed));
    return BeginsPart(part, bytes.data());
  }

 private:
  enum class TStep {
    Soi0,         // FF of SOI
    Soi1,         // D8 of SOI
    Marker,       // FF opening the next marker
    MarkerCode,   // the marker's code, or more FF fill bytes
    Length0,      // the segment length's high byte
    Length1,      // its low byte
    SegmentHead,  // the first bytes of a frame or scan header, checked
    SegmentSkip,  // the rest of the segment
    Entropy,      // entropy-coded data of a scan
    EntropyMark,  // the byte after an FF in entropy-coded data
    Tail,         // after the primary image: the parts it declares
    Ended,
    NotThis,
  };
  // What the bytes of the segment being skipped are read for.
  enum class TInspect {
    None,
    Id,   // APP1 or APP2: the identifier that opens it
    Xmp,  // the XMP packet
    Mpf,  // the MPF index, kept
  };

  void Step(std::uint8_t byte, std::uint64_t offset) {
    switch (m_Step) {
      case TStep::Soi0:
        m_Step = byte == 0xFF ? TStep::Soi1 : TStep::NotThis;
        return;
      case TStep::Soi1:
        m_Step = byte == kSoi ? TStep::Marker : TStep::NotThis;
        return;
      case TStep::Marker:
        m_Step = byte == 0xFF ? TStep::MarkerCode : TStep::NotThis;
        return;
      case TStep::MarkerCode:
        OnMarker(byte, offset);
        return;
      case TStep::Length0:
        m_Length = static_cast<std::uint16_t>(byte << 8);
        m_Step = TStep::Length1;
        return;
      case TStep::Length1:
        m_Length = static_cast<std::uint16_t>(m_Length | byte);
        OnLength(offset);
        return;
      case TStep::SegmentHead:
        m_Head[m_HeadHave++] = byte;
        if (m_HeadHave == m_HeadSize) OnSegmentHead();
        return;
      case TStep::EntropyMark:
        if (byte == 0x00 || IsRestart(byte) || (m_JpegLs && byte < 0x80)) {
          m_Step = TStep::Entropy;  // stuffing, a restart marker, or JPEG-LS stuffed bits
        } else if (byte != 0xFF) {
          m_ScanEnd = offset - 1;
          OnMarker(byte, offset);  // the scan is over
        }
        return;
      case TStep::Entropy:
      case TStep::SegmentSkip:
      case TStep::Tail:
      case TStep::Ended:
      case TStep::NotThis:
        return;
    }
  }

  // `code` is the byte after FF, at file offset `offset`.
  void OnMarker(std::uint8_t code, std::uint64_t offset) {
    if (code == 0xFF) {
      m_Step = TStep::MarkerCode;  // fill byte
    } else if (code == kEoi) {
      OnPrimaryEnd(offset + 1);
    } else if (code == kTem) {
      m_Step = TStep::Marker;
    } else if (HasLength(code)) {
      m_Marker = code;
      m_Step = TStep::Length0;
    } else {
      // 00, a second SOI, a restart marker outside a scan, or a reserved code.
      m_Step = TStep::NotThis;
    }
  }

  // The length field's last byte is at `offset`.
  void OnLength(std::uint64_t offset) {
    if (m_Length < 2) {
      m_Step = TStep::NotThis;
      return;
    }
    m_SegmentEnd = offset - 1 + m_Length;
    m_SegmentData = offset + 1;
    m_Remaining = m_Length - 2u;
    m_HeadHave = 0;
    m_HeadSize = 0;
    if (IsFrame(m_Marker)) {
      m_HeadSize = 6;  // precision, height, width, component count
    } else if (m_Marker == kSos) {
      m_HeadSize = 1;  // component count
    } else if (m_Marker == kDri) {
      if (m_Length != 4) {
        m_Step = TStep::NotThis;
        return;
      }
    }
    if (m_HeadSize > m_Remaining) {
      m_Step = TStep::NotThis;
      return;
    }
    m_Remaining -= m_HeadSize;
    if ((m_Marker == kApp1 || m_Marker == kApp2) && m_Remaining > 0) {
      m_Inspect = TInspect::Id;
      m_IdHave = 0;
      m_IdWant = static_cast<std::size_t>(std::min<std::uint64_t>(m_Remaining, kXmpId.size()));
    }
    if (m_HeadSize > 0) {
      m_Step = TStep::SegmentHead;
    } else {
      EnterSkip();
    }
  }

  void OnSegmentHead() {
    if (IsFrame(m_Marker)) {
      const unsigned precision = m_Head[0];
      const unsigned width = static_cast<unsigned>(m_Head[3] << 8 | m_Head[4]);
      const unsigned components = m_Head[5];
      if (precision < 2 || precision > 16 || width == 0 || components == 0 || m_Length != 8 + 3 * components) {
        m_Step = TStep::NotThis;
        return;
      }
      m_SeenFrame = true;
      m_JpegLs = m_Marker == kJpegLsFrame;
    } else if (m_Marker == kSos) {
      const unsigned components = m_Head[0];
      if (!m_SeenFrame || components == 0 || components > 4 || m_Length != 6 + 2 * components) {
        m_Step = TStep::NotThis;
        return;
      }
    }
    EnterSkip();
  }

  void EnterSkip() {
    m_Step = m_Remaining > 0 ? TStep::SegmentSkip : (m_Marker == kSos ? TStep::Entropy : TStep::Marker);
  }

  // Bytes of an APP1 or APP2 segment: its identifier, then an XMP packet or an MPF index.
  void Inspect(const std::uint8_t* bytes, std::size_t size) {
    std::size_t used = 0;
    if (m_Inspect == TInspect::Id) {
      while (used < size && m_IdHave < m_IdWant) m_Id[m_IdHave++] = bytes[used++];
      if (m_IdHave < m_IdWant) return;
      const std::string_view id(reinterpret_cast<const char*>(m_Id.data()), m_IdHave);
      if (m_Marker == kApp1 && id == kXmpId) {
        m_Inspect = TInspect::Xmp;
        m_Xmp.BeginPacket();
      } else if (m_Marker == kApp2 && id.substr(0, kMpfId.size()) == kMpfId) {
        m_Inspect = TInspect::Mpf;
        m_MpfMark = m_SegmentData + kMpfId.size();
        m_MpfSize = m_IdHave - kMpfId.size();
        std::copy_n(m_Id.begin() + kMpfId.size(), m_MpfSize, m_Mpf.begin());
      } else {
        m_Inspect = TInspect::None;
        return;
      }
    }
    if (m_Inspect == TInspect::Xmp) {
      m_Xmp.Feed(bytes + used, size - used);
    } else {
      const std::size_t kept = std::min(size - used, kMpfBytes - m_MpfSize);
      std::copy_n(bytes + used, kept, m_Mpf.begin() + static_cast<std::ptrdiff_t>(m_MpfSize));
      m_MpfSize += kept;
    }
  }

  // The MPF index: a TIFF header, then an IFD whose MPEntry field lists every
  // image (16 bytes each: attributes, size, offset from the byte order mark,
  // two dependent image numbers), the primary image first at offset 0.
  void ReadMpf() {
    m_MpfImageCount = 0;
    const std::uint8_t* mpf = m_Mpf.data();
    const std::size_t size = m_MpfSize;
    if (size < 8) return;
    bool little = false;
    if (std::memcmp(mpf, "II\x2A\x00", 4) == 0) {
      little = true;
    } else if (std::memcmp(mpf, "MM\x00\x2A", 4) != 0) {
      return;
    }
    const auto number = [&](std::size_t at, std::size_t width) {
      std::uint64_t value = 0;
      for (std::size_t k = 0; k < width; ++k) {
        value = little ? value | std::uint64_t{mpf[at + k]} << (8 * k) : value << 8 | mpf[at + k];
      }
      return value;
    };
    const std::uint64_t ifd = number(4, 4);
    if (ifd < 8 || ifd + 2 > size) return;
    const std::uint64_t fields = number(ifd, 2);
    std::uint64_t images = 0;
    std::uint64_t entries = 0;
    std::uint64_t entriesAt = 0;
    for (std::uint64_t k = 0; k < fields && ifd + 2 + 12 * (k + 1) <= size; ++k) {
      const std::size_t at = static_cast<std::size_t>(ifd + 2 + 12 * k);
      const std::uint64_t tag = number(at, 2);
      const std::uint64_t type = number(at + 2, 2);
      const std::uint64_t count = number(at + 4, 4);
      if (tag == 0xB001 && type == 4 && count == 1) images = number(at + 8, 4);  // NumberOfImages, LONG
      if (tag == 0xB002 && type == 7 && count % 16 == 0) {                       // MPEntry, UNDEFINED
        entries = count / 16;
        entriesAt = number(at + 8, 4);
      }
    }
    if (entries == 0 || (images != 0 && images != entries) || entriesAt + 16 * entries > size) return;
    if (number(static_cast<std::size_t>(entriesAt + 8), 4) != 0) return;  // the first image is not this one
    for (std::uint64_t k = 1; k < entries && m_MpfImageCount < m_MpfImages.size(); ++k) {
      const std::size_t at = static_cast<std::size_t>(entriesAt + 16 * k);
      const std::uint64_t length = number(at + 4, 4);
      const std::uint64_t offset = number(at + 8, 4);
      if (length > 0 && offset > 0) m_MpfImages[m_MpfImageCount++] = {m_MpfMark + offset, length, TPartKind::Jpeg};
    }
  }

  void AddPart(std::uint64_t start, std::uint64_t length, TPartKind kind) {
    if (m_PartCount < m_Parts.size() && length >= kCheckBytes && length <= kMaxPart) {
      m_Parts[m_PartCount++] = {start, length, kind};
    }
  }

  // The primary image ends at `end`: the parts its segments declare after it.
  void OnPrimaryEnd(std::uint64_t end) {
    m_End = end;
    m_PartCount = 0;
    std::uint64_t imagesEnd = end;
    for (std::size_t k = 0; k < m_MpfImageCount; ++k) {
      const TPart& image = m_MpfImages[k];
      if (image.Start < end) continue;  // inside the primary image: no image of its own
      AddPart(image.Start, image.Length, image.Kind);
      imagesEnd = std::max(imagesEnd, image.Start + image.Length);
    }
    // A Container Directory: the primary item first, the others after it in order.
    if (m_Xmp.ItemCount() >= 2 && !m_Xmp.Item(0).NotPrimary && m_Xmp.Item(0).Padding >= 0) {
      std::uint64_t at = end + static_cast<std::uint64_t>(m_Xmp.Item(0).Padding);
      for (std::size_t k = 1; k < m_Xmp.ItemCount(); ++k) {
        const TXmpScanner::TItem& item = m_Xmp.Item(k);
        if (item.Length <= 0 || item.Padding < 0 ||
            (item.Mime != TXmpScanner::TMime::Jpeg && item.Mime != TXmpScanner::TMime::Iso)) {
          break;  // an item that cannot be checked, and those after it
        }
        AddPart(at, static_cast<std::uint64_t>(item.Length),
                item.Mime == TXmpScanner::TMime::Jpeg ? TPartKind::Jpeg : TPartKind::Iso);
        at += static_cast<std::uint64_t>(item.Length + item.Padding);
      }
    }
    // The video of a motion photo: after the images, to the end of the file.
    if (m_Xmp.MicroVideoOffset() > 0) AddPart(imagesEnd, m_Xmp.MicroVideoOffset(), TPartKind::Iso);
    if (m_PartCount == 0) {
      m_Step = TStep::Ended;
      return;
    }
    std::sort(m_Parts.begin(), m_Parts.begin() + static_cast<std::ptrdiff_t>(m_PartCount),
              [](const TPart& a, const TPart& b) { return a.Start < b.Start; });
    m_PartIndex = 0;
    m_VerifiedEnd = end;
    m_CheckAt = m_Parts[0].Start;
    m_CheckHave = 0;
    m_Step = TStep::Tail;
  }

  // After the primary image: the first kCheckBytes bytes of each part, in
  // order of where they begin. Answers the index of the first byte not used.
  std::size_t FeedTail(const std::uint8_t* data, std::size_t size, std::size_t i) {
    while (i < size) {
      const TPart& part = m_Parts[m_PartIndex];
      const std::uint64_t at = m_Position + i;
      if (m_CheckAt != part.Start) {
        if (part.Start < at) {
          EndTail();  // it begins inside a part before it, passed unchecked
          return i;
        }
        m_CheckAt = part.Start;
        m_CheckHave = 0;
      }
      if (m_CheckHave == 0 && at < part.Start) {
        i += static_cast<std::size_t>(std::min<std::uint64_t>(part.Start - at, size - i));
        continue;
      }
      while (i < size && m_CheckHave < kCheckBytes) m_Check[m_CheckHave++] = data[i++];
      if (m_CheckHave < kCheckBytes) return i;
      for (; m_PartIndex < m_PartCount && m_Parts[m_PartIndex].Start == m_CheckAt; ++m_PartIndex) {
        const TPart& found = m_Parts[m_PartIndex];
        if (!BeginsPart(found, m_Check.data())) {
          EndTail();
          return i;
        }
        m_VerifiedEnd = std::max(m_VerifiedEnd, found.Start + found.Length);
      }
      if (m_PartIndex == m_PartCount) {
        EndTail();
        return i;
      }
    }
    return i;
  }

  // The file ends after the furthest part found.
  void EndTail() {
    m_End = m_VerifiedEnd;
    m_Step = TStep::Ended;
  }

  static constexpr std::uint8_t kApp1 = 0xE1;
  static constexpr std::uint8_t kApp2 = 0xE2;

  TStep m_Step = TStep::Soi0;
  std::uint64_t m_Position = 0;     // bytes fed before the current piece
  // Coded data: where the bytes since its last one of the upper half begin;
  // where a run of such bytes broke it; where the last scan ended.
  static constexpr std::uint64_t kMaxLowRun = std::uint64_t{1} << 20;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::uint64_t m_LowFrom = 0;
  std::uint64_t m_BrokenAt = 0;
  std::uint64_t m_ScanEnd = 0;

  // The index of the last byte of bytes[from, to) whose top bit is set; kNone when none is.
  [[nodiscard]] static std::size_t LastHighByte(const std::uint8_t* bytes, std::size_t from, std::size_t to) noexcept {
    std::size_t k = to;
    while (k - from >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + k - 8, 8);
      if ((word & 0x8080808080808080u) != 0) break;
      k -= 8;
    }
    while (k > from) {
      --k;
      if ((bytes[k] & 0x80) != 0) return k;
    }
    return kNone;
  }
  std::uint64_t m_End = 0;          // the primary image's end, then the file's
  std::uint64_t m_SegmentEnd = 0;   // where the segment being read ends
  std::uint64_t m_SegmentData = 0;  // where its data begins, after the length
  std::uint8_t m_Marker = 0;        // the code of the segment being read
  std::uint16_t m_Length = 0;       // its length field
  std::uint8_t m_Head[6] = {};
  std::size_t m_HeadSize = 0;
  std::size_t m_HeadHave = 0;
  std::uint64_t m_Remaining = 0;  // segment bytes left to pass over
  bool m_SeenFrame = false;
  bool m_JpegLs = false;
  // The APP1 and APP2 segments.
  TInspect m_Inspect = TInspect::None;
  std::array<std::uint8_t, kXmpId.size()> m_Id{};
  std::size_t m_IdWant = 0;
  std::size_t m_IdHave = 0;
  TXmpScanner m_Xmp;
  std::array<std::uint8_t, kMpfBytes> m_Mpf{};
  std::size_t m_MpfSize = 0;
  std::uint64_t m_MpfMark = 0;  // the file offset MPF offsets count from
  std::array<TPart, kMaxParts> m_MpfImages{};
  std::size_t m_MpfImageCount = 0;
  // After the primary image.
  std::array<TPart, kMaxParts> m_Parts{};
  std::size_t m_PartCount = 0;
  std::size_t m_PartIndex = 0;      // the next part to check
  std::uint64_t m_VerifiedEnd = 0;  // the end of the furthest part checked, or the primary's
  std::array<std::uint8_t, kCheckBytes> m_Check{};
  std::uint64_t m_CheckAt = 0;  // where the bytes in m_Check begin
  std::size_t m_CheckHave = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakeJpegEndReader() {
  auto reader = std::make_unique<TJpegEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
