#include "engine/detect.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ascii_keys.h"
#include "engine/key_scanner.h"
#include "engine/pattern_chars.h"

namespace corvexa {

// The web patterns share everything after their prefix group.
#define CORVEXA_WEB_TAIL                                       \
    u"[-a-zA-Z0-9@:%._\\+~#=]{1,256}\\.[a-zA-Z0-9()]{2,30}\\b" \
    u"([-a-zA-Z0-9()@:%_\\+.~#?&//=]*)"

namespace patterns {
const char16_t* const kWebA = u"(https?:\\/\\/|www\\.)" CORVEXA_WEB_TAIL;
const char16_t* const kWebB = u"(https?:\\/\\/)" CORVEXA_WEB_TAIL;
const char16_t* const kWebC = u"(http:\\/\\/|www\\.)" CORVEXA_WEB_TAIL;
const char16_t* const kWebD = u"(http:\\/\\/)" CORVEXA_WEB_TAIL;
const char16_t* const kWebE = u"(https:\\/\\/|www\\.)" CORVEXA_WEB_TAIL;
const char16_t* const kWebF = u"(https:\\/\\/)" CORVEXA_WEB_TAIL;
const char16_t* const kWebG = u"(www\\.)" CORVEXA_WEB_TAIL;
const char16_t* const kEmail = u"[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+";
const char16_t* const kFtp = u"ftp://[a-zA-Z0-9.-]+(?:/[a-zA-Z0-9._/?=&+-]*)?";

const char16_t* WebPattern(bool http, bool https, bool www) {
    // Indexed by http*4 + https*2 + www.
    static const char16_t* const kByCombination[8] = {nullptr, kWebG, kWebF, kWebE,
                                                      kWebD,   kWebC, kWebB, kWebA};
    return kByCombination[(http ? 4 : 0) + (https ? 2 : 0) + (www ? 1 : 0)];
}
}  // namespace patterns

#undef CORVEXA_WEB_TAIL

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// ---------------------------------------------------------------------------
// Character classes of the patterns. The patterns are compiled without UTF and
// UCP, so every class, the case folding and \b concern ASCII only: a code unit
// of 128 or more belongs to no class here, exactly as in PCRE2.

enum : std::uint16_t {
    kHost = 1 << 0,     // [-a-zA-Z0-9@:%._\+~#=]   web host run
    kTail = 1 << 1,     // [a-zA-Z0-9()]            web top-level part
    kWord = 1 << 2,     // \w                       for \b
    kLocal = 1 << 3,    // [a-zA-Z0-9_.+-]          e-mail local part
    kLabel = 1 << 4,    // [a-zA-Z0-9-]             e-mail first label
    kDomain = 1 << 5,   // [a-zA-Z0-9-.]            e-mail rest of the domain
    kAlnum = 1 << 6,    // [a-zA-Z0-9]
    kFtpHost = 1 << 7,  // [a-zA-Z0-9.-]            ftp host
    kWebPath = 1 << 8,  // [-a-zA-Z0-9()@:%_\+.~#?&//=]  web path
    kFtpPath = 1 << 9,  // [a-zA-Z0-9._/?=&+-]      ftp path
};

constexpr std::array<std::uint16_t, 128> MakeClassTable() {
    std::array<std::uint16_t, 128> t{};
    auto add = [&t](const char* chars, std::uint16_t cls) {
        for (const char* c = chars; *c; ++c) t[static_cast<unsigned char>(*c)] |= cls;
    };
    const char* alnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::uint16_t cls :
         {kHost, kTail, kWord, kLocal, kLabel, kDomain, kAlnum, kFtpHost, kWebPath, kFtpPath})
        add(alnum, cls);
    add("-@:%._+~#=", kHost);
    add("()", kTail);
    add("_", kWord);
    add("_.+-", kLocal);
    add("-", kLabel);
    add("-.", kDomain);
    add(".-", kFtpHost);
    add("-()@:%_+.~#?&/=", kWebPath);
    add("._/?=&+-", kFtpPath);
    return t;
}
constexpr std::array<std::uint16_t, 128> kClass = MakeClassTable();

inline bool Is(char16_t c, std::uint16_t cls) {
    return c < 128 && (kClass[c] & cls) != 0;
}

// ASCII-only case-insensitive test of one code unit against a lower-case
// letter: only the case bit may differ.
inline bool IsLetter(char16_t c, char lower) {
    return (c | 0x20) == static_cast<char16_t>(lower);
}

inline bool IsHttp(const char16_t* p) {
    return IsLetter(p[0], 'h') && IsLetter(p[1], 't') && IsLetter(p[2], 't') && IsLetter(p[3], 'p');
}

unsigned WebKeys(bool http, bool https, bool www) {
    return (www ? kKeyWww : 0u) | (http || https ? kKeyScheme : 0u);
}

}  // namespace

// ---------------------------------------------------------------------------

struct Detector::Impl {
    SharedList* urls;
    // While a line comes in parts: its findings by kind, appended at its end.
    Held* held = nullptr;

    explicit Impl(SharedList& list) : urls(&list) {}

    void AppendWeb(TextView match) {
        if (!match.empty() && match.back() == u'.') match.remove_suffix(1);
        if (!match.empty() && match.back() == u')' && match.find(u'(') == TextView::npos)
            match.remove_suffix(1);
        Append(0, match);
    }
    // Appends a finding of a kind (0 web, 1 e-mail, 2 ftp).
    void Append(int kind, TextView match);

    // The keys of the line searched, found once for all three searches.
    KeyList lineKeys;

    // Each search starts looking for its keys at `first`; there is none before;
    // lineKeys holds the line's keys of (at least) the search's kinds.
    void Web(TextView line, std::size_t first, bool http, bool https, bool www);
    void Email(TextView line, std::size_t first);
    void Ftp(TextView line, std::size_t first);
};

// ---------------------------------------------------------------------------
// Web addresses.
//
// A match starts with its prefix ("www.", "http://" or "https://", as the
// switches allow). Once the prefix is fixed, the rest of the pattern succeeds
// exactly when, with e the end of the prefix, there is a dot d such that
//   - e < d <= e + 256 and everything in [e, d) is a host character
//     ("[...]{1,256}" takes [e, d), "\." takes d), and
//   - "[a-zA-Z0-9()]{2,30}\b" matches right after d (a "good dot").
// Starts without such a dot are ruled out by two cursors that only move
// forward (a backtracking search spends up to 256 steps on each, "www.-"
// repeated), so the search stays linear with a small factor on any line.
//
// The match itself follows from the greedy quantifiers and is worked out here
// rather than searched for: the leftmost start with a good dot is where the
// match begins, and WebStarts::MatchEnd gives where it ends. The tests and a
// fuzz target hold every search of this file to PCRE2 running the patterns as
// written.

namespace {

// The prefix of a web match at or after `from`, found by its key at or after
// `scanFrom`: true with its start, its end and its key. The keys come in the
// order of the starts of their prefixes, and prefixes cannot overlap.
bool NextWebPrefix(const KeyList::View& keys, const char16_t* p, std::size_t from,
                   std::size_t scanFrom, bool http, bool https, std::size_t& start,
                   std::size_t& end, std::size_t& key) {
    for (std::size_t i = std::max(scanFrom, from + 3); (i = keys.Next(i)) != npos; ++i) {
        key = i;
        if (p[i] == u'.') {  // after "www"
            start = i - 3;
            end = i + 1;
            return true;
        }
        // ':' before "//"
        if (https && i >= from + 5 && IsLetter(p[i - 1], 's') && IsHttp(p + i - 5)) {
            start = i - 5;
            end = i + 3;
            return true;
        }
        if (http && i >= from + 4 && IsHttp(p + i - 4)) {
            start = i - 4;
            end = i + 3;
            return true;
        }
    }
    return false;
}

// Where "[a-zA-Z0-9()]{2,30}\b" ends when it matches right after the dot at d
// (greedy: the longest of its matches), or 0 when it does not match there.
std::size_t TailEnd(const char16_t* p, std::size_t n, std::size_t d) {
    const std::size_t first = d + 1;
    const std::size_t cap = std::min(n, first + 30);
    std::size_t run = first;
    while (run < cap && Is(p[run], kTail)) ++run;
    for (std::size_t q = run; q >= first + 2; --q) {
        const bool before = Is(p[q - 1], kWord);
        const bool after = q < n && Is(p[q], kWord);
        if (before != after) return q;
    }
    return 0;
}

class WebStarts {
public:
    WebStarts(const char16_t* p, std::size_t n) : p_(p), n_(n) {}

    // Whether the pattern can match with its prefix ending at e.
    bool Viable(std::size_t e) {
        const std::size_t host = HostRunEnd(e);
        if (host < e + 2) return false;  // the dot needs a host character before it
        return HasGoodDot(e + 1, LastDot(e, host));
    }

    // The end of the match whose prefix ends at e, after Viable(e) said there
    // is one. The host part gives characters back from its longest until a
    // good dot follows it, so the last good dot it can reach is the one taken;
    // after it the top-level part is as long as it can be, then the path run.
    std::size_t MatchEnd(std::size_t e) {
        std::size_t d = LastDot(e, HostRunEnd(e));
        std::size_t q = 0;
        // HasGoodDot found the first good dot at dotScan_, so this stops there at the latest.
        for (; d > dotScan_; --d)
            if (p_[d] == u'.' && (q = TailEnd(p_, n_, d)) != 0) break;
        if (q == 0) q = TailEnd(p_, n_, d);
        while (q < n_ && Is(p_[q], kWebPath)) ++q;
        return q;
    }

private:
    // The last place the dot can take: "{1,256}" of host characters before it.
    static std::size_t LastDot(std::size_t e, std::size_t hostEnd) {
        return std::min(e + 256, hostEnd - 1);
    }

    // The end of the run of host characters that starts at e.
    std::size_t HostRunEnd(std::size_t e) {
        if (e < hostFrom_ || e > hostEnd_) {
            hostFrom_ = e;
            hostEnd_ = e;
            while (hostEnd_ < n_ && Is(p_[hostEnd_], kHost)) ++hostEnd_;
        }
        return hostEnd_;
    }

    // Whether a good dot lies in [x, last]. No good dot lies in [dotFrom_,
    // dotScan_); queries come with x growing.
    bool HasGoodDot(std::size_t x, std::size_t last) {
        if (x < dotFrom_ || x > dotScan_) dotFrom_ = dotScan_ = x;
        while (dotScan_ <= last) {
            if (p_[dotScan_] == u'.' && TailEnd(p_, n_, dotScan_) != 0) return true;
            std::size_t next = dotScan_ + 1;
            while (next <= last && p_[next] != u'.') ++next;
            dotScan_ = next;
        }
        return false;
    }

    const char16_t* p_;
    std::size_t n_;
    std::size_t hostFrom_ = 1, hostEnd_ = 0;  // empty: nothing known yet
    std::size_t dotFrom_ = 1, dotScan_ = 0;
};

}  // namespace

void Detector::Impl::Web(TextView line, std::size_t first, bool http, bool https, bool www) {
    const int index = (http ? 4 : 0) + (https ? 2 : 0) + (www ? 1 : 0);
    if (index == 0) return;
    std::size_t scanFrom = first;
    const char16_t* p = line.data();
    const std::size_t n = line.size();
    const KeyList::View keys(lineKeys, WebKeys(http, https, www));
    WebStarts starts(p, n);
    std::size_t from = 0, start = 0, end = 0, key = 0;
    while (NextWebPrefix(keys, p, from, scanFrom, http, https, start, end, key)) {
        if (!starts.Viable(end)) {
            from = start + 1;
            scanFrom = key + 1;
            continue;
        }
        const std::size_t stop = starts.MatchEnd(end);
        AppendWeb(line.substr(start, stop - start));
        from = scanFrom = stop;
    }
}

// ---------------------------------------------------------------------------
// E-mail addresses.
//
// A match's local part "[a-zA-Z0-9_.+-]+" cannot contain '@', so a match is
// tied to one '@'. Whether a match uses that '@' depends only on what follows
// it, and the leftmost such match starts where the run of local-part
// characters before the '@' starts (but not before the search position). So
// the search goes from '@' to '@': an '@' with no local-part character before
// it, or whose domain cannot match, is passed over; otherwise the match starts
// where the run starts. The domain
// "[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+" matches after the '@' exactly
// when the longest label run is followed by '.', and the run of domain
// characters after that dot holds a letter or digit.

namespace {

// The end of the domain matched after the '@' at `at`, or 0 when it does not
// match: the star takes the whole run of domain characters after the dot and
// gives back until its last letter or digit is left for the final "+".
std::size_t DomainEnd(const char16_t* p, std::size_t n, std::size_t at) {
    std::size_t i = at + 1;
    while (i < n && Is(p[i], kLabel)) ++i;
    if (i == at + 1 || i >= n || p[i] != u'.') return 0;
    std::size_t end = 0;
    for (++i; i < n && Is(p[i], kDomain); ++i)
        if (Is(p[i], kAlnum)) end = i + 1;
    return end;
}

}  // namespace

void Detector::Impl::Email(TextView line, std::size_t first) {
    const char16_t* p = line.data();
    const std::size_t n = line.size();
    const KeyList::View keys(lineKeys, kKeyAt);
    std::size_t from = 0;
    std::size_t at = keys.Next(first);
    while (at != npos) {
        std::size_t runStart = at;
        while (runStart > from && Is(p[runStart - 1], kLocal)) --runStart;
        const std::size_t stop = runStart == at ? 0 : DomainEnd(p, n, at);
        if (stop == 0) {
            at = keys.Next(at + 1);
            continue;
        }
        Append(1, line.substr(runStart, stop - runStart));
        from = stop;
        at = keys.Next(from);
    }
}

// ---------------------------------------------------------------------------
// Ftp links: "ftp://" followed by at least one host character; the rest of the
// pattern is optional, so such a start always matches.

void Detector::Impl::Ftp(TextView line, std::size_t first) {
    const char16_t* p = line.data();
    const std::size_t n = line.size();
    const KeyList::View keys(lineKeys, kKeyScheme);
    std::size_t from = 0;
    for (std::size_t i = std::max<std::size_t>(first, 3); (i = keys.Next(i)) != npos;) {
        // i is a ':' before "//".
        if (i >= from + 3 && i + 3 < n && IsLetter(p[i - 3], 'f') && IsLetter(p[i - 2], 't') &&
            IsLetter(p[i - 1], 'p') && Is(p[i + 3], kFtpHost)) {
            std::size_t stop = i + 4;
            while (stop < n && Is(p[stop], kFtpHost)) ++stop;
            if (stop < n && p[stop] == u'/')
                for (++stop; stop < n && Is(p[stop], kFtpPath);) ++stop;
            Append(2, line.substr(i - 3, stop - (i - 3)));
            from = stop;
            // The next colon that can belong to a match lies at from + 3 or later.
            i = from + 3;
        } else {
            ++i;
        }
    }
}

// ---------------------------------------------------------------------------

Detector::Detector(const DetectionSwitches& switches, SharedList& urls)
    : switches_(switches), impl_(std::make_unique<Impl>(urls)) {}

Detector::~Detector() = default;

void Detector::Retarget(SharedList& urls) {
    impl_->urls = &urls;
}

// ---------------------------------------------------------------------------
// Lines in parts.

struct Detector::Held {
    struct Kind {
        Text text;
        std::vector<std::size_t> ends;
    } kinds[3];
    bool http = false, https = false, www = false, email = false, ftp = false;
};

void Detector::Impl::Append(int kind, TextView match) {
    if (!held) {
        urls->Append(match);
        return;
    }
    Held::Kind& k = held->kinds[kind];
    k.text.append(match);
    k.ends.push_back(k.text.size());
}

const LineCuts* Detector::Cuts() const {
    static const LineCuts cuts = [] {
        LineCuts c;
        for (int i = 1; i < 8; ++i)
            c.held |= CharsAMatchMayHold(patterns::WebPattern(i & 4, i & 2, i & 1), true);
        c.held |= CharsAMatchMayHold(patterns::kEmail, true);
        c.held |= CharsAMatchMayHold(patterns::kFtp, true);
        return c;
    }();
    return &cuts;
}

void Detector::LinePart(TextView part) {
    if (!impl_->held) {
        held_ = std::make_unique<Held>();
        held_->http = switches_.http.load(std::memory_order_acquire);
        held_->https = switches_.https.load(std::memory_order_acquire);
        held_->www = switches_.www.load(std::memory_order_acquire);
        held_->email = switches_.email.load(std::memory_order_acquire);
        held_->ftp = switches_.ftp.load(std::memory_order_acquire);
        impl_->held = held_.get();
    }
    const Held& h = *held_;
    DetectIn(part, h.http, h.https, h.www, h.email, h.ftp);
}

void Detector::AbandonLine() {
    impl_->held = nullptr;
    held_.reset();
}

void Detector::Line(TextView line) {
    if (!impl_->held) {
        DetectInLine(line);
        return;
    }
    const Held& h = *held_;
    DetectIn(line, h.http, h.https, h.www, h.email, h.ftp);
    impl_->held = nullptr;
    std::unique_ptr<Held> done = std::move(held_);
    // While held, the parts noted nothing; the whole line's findings are noted now.
    for (std::size_t kind = 0; kind < std::size(done->kinds); ++kind) {
        const Held::Kind& k = done->kinds[kind];
        std::size_t from = 0;
        for (std::size_t end : k.ends) {
            impl_->urls->Append(TextView(k.text).substr(from, end - from));
            from = end;
        }
        if (origins_) origins_->Add(lineNumber, k.ends.size(), static_cast<FindingKind>(kind));
    }
}

void Detector::DetectInLine(TextView line) {
    DetectIn(line, switches_.http.load(std::memory_order_acquire),
             switches_.https.load(std::memory_order_acquire),
             switches_.www.load(std::memory_order_acquire),
             switches_.email.load(std::memory_order_acquire),
             switches_.ftp.load(std::memory_order_acquire));
}

void Detector::DetectIn(TextView line, bool http, bool https, bool www, bool email, bool ftp) {
    if (!(http || https || www || email || ftp)) return;
    const unsigned kinds =
        WebKeys(http, https, www) | (email ? kKeyAt : 0u) | (ftp ? kKeyScheme : 0u);
    const std::size_t first = impl_->lineKeys.Find(line, kinds, 0, lineBytes);
    if (first == npos) return;
    if (origins_) {
        // Noted kind by kind, and also when an allocation throws, for the findings
        // made before it.
        struct Note {
            Detector& d;
            std::size_t before;
            FindingKind kind = FindingKind::Web;
            void Next(FindingKind next) {
                d.origins_->Add(d.lineNumber, d.impl_->urls->Size() - before, kind);
                before = d.impl_->urls->Size();
                kind = next;
            }
            ~Note() { d.origins_->Add(d.lineNumber, d.impl_->urls->Size() - before, kind); }
        } note{*this, impl_->urls->Size()};
        impl_->Web(line, first, http, https, www);
        note.Next(FindingKind::Email);
        if (email) impl_->Email(line, first);
        note.Next(FindingKind::Ftp);
        if (ftp) impl_->Ftp(line, first);
        return;
    }
    impl_->Web(line, first, http, https, www);
    if (email) impl_->Email(line, first);
    if (ftp) impl_->Ftp(line, first);
}

void Detector::RecordOrigins(FindingOrigins* origins) {
    origins_ = origins;
    numberLines = origins != nullptr;
}

std::size_t Detector::NextKey(const char16_t* text, std::size_t from, std::size_t n) const {
    const std::size_t key = KeyScanner(TextView(text, n), kKeyWww | kKeyScheme | kKeyAt).Next(from);
    return key == npos ? n : key;
}

std::size_t Detector::NextKeyAscii(const char* text, std::size_t from, std::size_t n) const {
    return NextAsciiKey(text, from, n);
}

void Detector::FindURLs(TextView line) {
    const bool http = switches_.http.load(std::memory_order_acquire);
    const bool https = switches_.https.load(std::memory_order_acquire);
    const bool www = switches_.www.load(std::memory_order_acquire);
    impl_->lineKeys.Find(line, WebKeys(http, https, www), 0);
    impl_->Web(line, 0, http, https, www);
}

void Detector::FindEmails(TextView line) {
    impl_->lineKeys.Find(line, kKeyAt, 0);
    impl_->Email(line, 0);
}

void Detector::FindFtpLinks(TextView line) {
    impl_->lineKeys.Find(line, kKeyScheme, 0);
    impl_->Ftp(line, 0);
}

}  // namespace corvexa
