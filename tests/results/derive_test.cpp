#include "results/derive.h"

#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "engine/shared_list.h"
#include "engine/text.h"

namespace corvexa::results {
namespace {

std::string Show(TextView t) {
    return ToUtf8(t);
}

struct ViewCase {
    const char16_t* entry;
    const char16_t* host;    // the host view's entry
    const char16_t* domain;  // the domain view's entry
};

Text Label(std::size_t n, char16_t first) {
    Text t;
    for (std::size_t i = 0; i < n; ++i) t.push_back(static_cast<char16_t>(first + i % 26));
    return t;
}

// URL-list entries and what the host view and the domain view show for them.
std::vector<ViewCase> ViewCases() {
    return {
        // The reference examples.
        {u"https://www.example.com/index.html", u"www.example.com", u"example.com"},
        {u"http://mail.example.co.uk:8080/a?b=c", u"mail.example.co.uk", u"example.co.uk"},
        {u"www.Example.org/path", u"www.Example.org", u"Example.org"},
        {u"ftp://ftp.example.com/pub/file.zip", u"ftp.example.com", u"example.com"},
        {u"someone@mail.example.com", u"example.com", u"example.com"},
        {u"http://user:secret@files.example.com/dl", u"files.example.com", u"example.com"},
        {u"http://192.0.2.10/admin", u"192.0.2.10", u"http://192.0.2.10/admin"},
        {u"http://localhost:3000/", u"localhost", u"http://localhost:3000/"},
        {u"https://[2001:db8::1]:8443/x", u"2001:db8::1", u"https://[2001:db8::1]:8443/x"},
        {u"http://user@192.0.2.10/", u"192.0.2.10", u""},
        {u"http://example.com#top", u"example.com", u"example.com"},
        // "www." in any letter case; the case of the host is kept.
        {u"WWW.EXAMPLE.NET", u"WWW.EXAMPLE.NET", u"EXAMPLE.NET"},
        {u"wWw.Mixed.Example.com/x?y", u"wWw.Mixed.Example.com", u"Example.com"},
        // "www" without its dot is no web address: the entry shows unchanged.
        {u"wwwexample.com", u"wwwexample.com", u"wwwexample.com"},
        // A user name before "@" in a "www." entry is dropped like in a URL.
        {u"www.user@example.com", u"example.com", u"example.com"},
        // A host ending in a dot keeps it.
        {u"http://example.com./", u"example.com.", u"example.com."},
        // A top-level part of more than six letters: no domain name.
        {u"https://shop.example.photography/", u"shop.example.photography",
         u"https://shop.example.photography/"},
        // E-mail addresses whose domain yields no domain name: an empty row.
        {u"root@localhost", u"", u""},
        {u"admin@192.0.2.1", u"", u""},
        // Spaces and control characters around an e-mail domain are trimmed.
        {u"joe@ \t mail.example.org \r\n", u"example.org", u"example.org"},
        // Neither a URL nor an address: the entry itself.
        {u"example.com/path", u"example.com/path", u"example.com/path"},
        {u"", u"", u""},
        // A scheme with an empty host falls back to the entry.
        {u"http:///path", u"http:///path", u"http:///path"},
    };
}

TEST(DerivedViews, HostAndDomainViewEntries) {
    for (const ViewCase& c : ViewCases()) {
        SCOPED_TRACE(Show(c.entry));
        EXPECT_EQ(Show(HostViewEntry(c.entry)), Show(c.host));
        EXPECT_EQ(Show(DomainViewEntry(c.entry)), Show(c.domain));
    }
}

TEST(DerivedViews, LongLabelKeepsItsLast64Characters) {
    Text label = Label(70, u'a');
    Text entry = u"http://" + label + u".com/";
    EXPECT_EQ(Show(HostViewEntry(entry)), Show(label + u".com"));
    EXPECT_EQ(Show(DomainViewEntry(entry)), Show(label.substr(6) + u".com"));

    // A label of exactly 64 characters stays whole.
    Text exact = Label(64, u'a');
    EXPECT_EQ(Show(DomainViewEntry(u"http://www." + exact + u".org")), Show(exact + u".org"));
}

// Each case's text through `extract`, against what it should give.
struct InOut {
    const char16_t* text;
    const char16_t* want;
};
void ExpectEach(Text (*extract)(TextView), std::initializer_list<InOut> cases) {
    for (const InOut& c : cases) {
        SCOPED_TRACE(Show(c.text));
        EXPECT_EQ(Show(extract(c.text)), Show(c.want));
    }
}

TEST(ExtractHostName, UrlParsingRules) {
    ExpectEach(ExtractHostName,
               {
                   {u"example.com", u""},             // no "://"
                   {u"mailto:joe@example.com", u""},  // no "://"
                   {u"http://example.com", u"example.com"},
                   {u"http://example.com?x=/y", u"example.com"},  // "?" before the first "/"
                   {u"http://example.com#a/b", u"example.com"},   // "#" before the first "/"
                   {u"http://a.example.com/p#frag?q", u"a.example.com"},  // "?" wins over "#"
                   {u"http://u@h.example.com#x?y", u"h.example.com#x"},   // cut at "?" only
                   {u"http://a@b@c.example.com/", u"c.example.com"},      // after the last "@"
                   {u"http://x/y@z.example.com/", u"x"},         // "@" after the path's "/"
                   {u"http://Example.COM:80/", u"Example.COM"},  // port removed, case kept
                   {u"http://[::1]/", u"::1"},
                   {u"http://user@[fe80::1%25eth0]:8080/", u"fe80::1%25eth0"},
                   {u"http://[::1/x", u"["},         // no "]": cut at the ":"
                   {u"http://a]b[c:80/", u"a]b[c"},  // "]" before "[": no literal
                   {u"see http://one.example.com/ and http://two.example.com/", u"one.example.com"},
                   {u"x://", u""},
                   {u"https://", u""},
               });
}

TEST(ExtractDomainName, PatternOnTheHost) {
    ExpectEach(ExtractDomainName,
               {
                   {u"http://www.example.com/", u"example.com"},
                   {u"http://EXAMPLE.COM.TR/", u"EXAMPLE.COM.TR"},
                   {u"http://a.b.c.d.e/", u"b.c.d.e"},     // the tail after the dot is at most 6
                   {u"http://my_site.com/", u"site.com"},  // starts after an underscore
                   {u"http://-abc.com/", u"abc.com"},      // and after a leading hyphen
                   {u"http://a-b.example.com/", u"example.com"},
                   {u"http://x-y.com/", u"x-y.com"},
                   {u"http://example.c0m/", u""},       // a digit after the dot
                   {u"http://example.c/", u""},         // fewer than 2 after the dot
                   {u"http://localhost/", u""},         // no dot
                   {u"http://10.0.0.1/", u""},          // ends in a digit
                   {u"http://bücher.de/", u"cher.de"},  // only ASCII letters match
                   {u"no scheme at all.com", u""},      // no host, no domain
               });
}

TEST(ExtractMailDomain, Fallbacks) {
    ExpectEach(
        ExtractMailDomain,
        {
            {u"joe@example.com", u"example.com"},
            {u"joe@mail.Example.ORG", u"Example.ORG"},
            {u"joe@\x01\x1f example.net\x20", u"example.net"},  // all of U+0000..U+0020 trimmed
            {u"joe@example.net\u00a0", u""},                    // a no-break space is no space here
            {u"a@b@mail.example.net", u"example.net"},          // after the first "@"
            {u"joe@example.com/path?x", u"example.com"},
            {u"joe@", u""},
            {u"@", u""},
            {u"joe@localhost", u""},
            {u"no address here", u"no address here"},
            {u"", u""},
        });
}

TEST(BuildDerivedLists, OneEntryPerUrlEntryInOrder) {
    const std::vector<std::vector<Text>> lists = {
        {},
        {u"http://localhost/"},
        {u"", u"root@localhost", u"", u"admin@10.0.0.1"},  // empty rows stay rows
        {u"https://www.example.com/", u"https://www.example.com/", u"WWW.EXAMPLE.COM",
         u"joe@example.com", u"ftp://ftp.example.org/x", u"https://www.example.com/",
         u"http://192.0.2.1/", u"plain text"},
    };
    for (const std::vector<Text>& entries : lists) {
        SCOPED_TRACE(entries.size());
        SharedList urls;
        urls.Assign(entries);
        SharedList hosts;
        SharedList domains;
        // Leftovers of an earlier build are replaced, not appended to.
        hosts.Assign({u"stale", u"stale", u"stale", u"stale", u"stale", u"stale", u"stale",
                      u"stale", u"stale", u"stale"});
        domains.Append(u"stale");

        BuildHostList(urls, hosts);
        BuildDomainList(urls, domains);

        ASSERT_EQ(hosts.Size(), entries.size());
        ASSERT_EQ(domains.Size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(Show(hosts.At(i)), Show(HostViewEntry(entries[i]))) << i;
            EXPECT_EQ(Show(domains.At(i)), Show(DomainViewEntry(entries[i]))) << i;
        }
        EXPECT_EQ(urls.Snapshot(), entries);  // the URL list is only read
    }
}

// The derivations against a plain reading of the rules, with the domain-name
// pattern run by PCRE2 itself, on random entries built from the characters
// that matter to them.
namespace reference {

TextView Host(TextView t) {
    std::size_t s = t.find(u"://");
    if (s == TextView::npos) return {};
    TextView rest = t.substr(s + 3);
    std::size_t cut = rest.find(u'?');
    if (cut == TextView::npos) cut = rest.find(u'#');
    if (cut != TextView::npos) rest = rest.substr(0, cut);
    TextView authority = rest.substr(0, rest.find(u'/'));
    std::size_t at = authority.rfind(u'@');
    if (at != TextView::npos) authority = authority.substr(at + 1);
    std::size_t open = authority.find(u'['), close = authority.find(u']');
    if (open != TextView::npos && close != TextView::npos && close > open)
        return authority.substr(open + 1, close - open - 1);
    return authority.substr(0, authority.find(u':'));
}

Text Domain(TextView host) {
    static pcre2_code* code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        return pcre2_compile(
            reinterpret_cast<PCRE2_SPTR>(u"([a-z0-9][a-z0-9\\-]{0,63}\\.[a-z\\.]{2,6})$"),
            PCRE2_ZERO_TERMINATED, PCRE2_CASELESS, &error, &offset, nullptr);
    }();
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    Text out;
    if (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(host.data()), host.size(), 0, 0, md,
                    nullptr) >= 0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        out = Text(host.substr(ov[0], ov[1] - ov[0]));
    }
    pcre2_match_data_free(md);
    return out;
}

Text MailDomain(TextView e) {
    std::size_t at = e.find(u'@');
    if (at == TextView::npos) return Text(e);
    TextView rest = e.substr(at + 1);
    while (!rest.empty() && rest.front() <= u' ') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() <= u' ') rest.remove_suffix(1);
    return Domain(Host(Text(u"http://") + Text(rest)));
}

bool Www(TextView e) {
    return e.size() >= 4 && (e[0] | 0x20) == u'w' && (e[1] | 0x20) == u'w' &&
           (e[2] | 0x20) == u'w' && e[3] == u'.';
}

Text HostEntry(TextView e) {
    Text h(Www(e) ? Host(Text(u"http://") + Text(e)) : Host(e));
    return h.empty() ? MailDomain(e) : h;
}

Text DomainEntry(TextView e) {
    Text d = Www(e) ? Domain(Host(Text(u"http://") + Text(e))) : Domain(Host(e));
    return d.empty() ? MailDomain(e) : d;
}

}  // namespace reference

TEST(DerivedViews, AgreeWithAPlainReadingOfTheRulesOnRandomEntries) {
    static const std::u16string pieces[] = {
        u"://", u"http://", u"www.",   u"WWW.",   u"@",   u"?",     u"#",       u"/",
        u":",   u"[",       u"]",      u".",      u"..",  u"-",     u"_",       u"a",
        u"Z",   u"q",       u"0",      u"9",      u"com", u"co.uk", u"example", u"photography",
        u" ",   u"\n",      u"\u00e9", u"\u212a", u"%",   u"8080",  u"user:pw@"};
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int n = 0; n < 200000; ++n) {
        Text entry;
        const int parts = 1 + next() % 14;
        for (int i = 0; i < parts; ++i) entry += pieces[next() % std::size(pieces)];
        if (next() % 8 == 0) entry += Text(70 + next() % 10, u'x') + u".com";
        ASSERT_EQ(Show(ExtractHostName(entry)), Show(reference::Host(entry))) << Show(entry);
        ASSERT_EQ(Show(ExtractDomainName(entry)), Show(reference::Domain(reference::Host(entry))))
            << Show(entry);
        ASSERT_EQ(Show(ExtractMailDomain(entry)), Show(reference::MailDomain(entry)))
            << Show(entry);
        ASSERT_EQ(Show(HostViewEntry(entry)), Show(reference::HostEntry(entry))) << Show(entry);
        ASSERT_EQ(Show(DomainViewEntry(entry)), Show(reference::DomainEntry(entry))) << Show(entry);
    }
}

}  // namespace
}  // namespace corvexa::results
