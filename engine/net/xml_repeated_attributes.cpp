/*
 * Makes a copy of an XML text in which each earlier occurrence of a repeated attribute in a start
 * tag is overwritten by an unused name of the same length, and records which name it had. One
 * forward scan skips comments, CDATA, instructions, declarations and end tags and gathers the
 * attribute names of each start tag; plan chooses the renames tag by tag. All renames are applied
 * only after the whole scan succeeds, so any failure leaves out empty. xml_renamed_attribute finds
 * a tag's renames by binary search, which relies on tags being scanned left to right.
 */
#include "engine/net/xml_repeated_attributes.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace {

constexpr size_t kNone = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool starts(std::string_view text, size_t at, std::string_view prefix) { return text.substr(at, prefix.size()) == prefix; }

// Past a "<!" declaration (a DOCTYPE with its internal subset): brackets,
// quoted literals, comments and instructions inside are followed.
size_t skip_declaration(std::string_view t, size_t at) {
    // Counts "[" and "]" so that a ">" inside the internal subset does not end the declaration.
    int depth = 0;
    // Starts past the "<!" at the given position.
    for (size_t k = at + 2; k < t.size(); k++) {
        char c = t[k];
        if (c == '"' || c == '\'') {
            // Lands on the closing quote; the loop increment then steps past it.
            k = t.find(c, k + 1);
            if (k == kNone) return kNone;
        } else if (starts(t, k, "<!--")) {
            k = t.find("-->", k + 4);
            if (k == kNone) return kNone;
            // Leaves k on the final ">" of "-->", so the increment moves past the comment.
            k += 2;
        } else if (starts(t, k, "<?")) {
            k = t.find("?>", k + 2);
            if (k == kNone) return kNone;
            k += 1;
        } else if (c == '[') {
            depth++;
        } else if (c == ']') {
            depth--;
        } else if (c == '>' && depth <= 0) {
            return k + 1;
        }
    }
    return kNone;
}

struct Name {
    size_t offset;
    std::string_view text;
};

struct Rename {
    size_t tag_offset;
    size_t offset;
    std::string name;
    std::string actual;
};

// A name of the given length made of letters, the index-th of them.
std::string letters_name(size_t length, size_t index) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Digits in base 52, least significant first: length 2, index 53 gives "bb"; index 0 gives all
    // 'a'.
    std::string name(length, 'a');
    for (size_t i = 0; i < length && index > 0; i++) {
        name[i] = kLetters[index % 52];
        index /= 52;
    }
    return name;
}

// Plans renames for every occurrence but the last of each repeated name of
// one tag. False when no free name of the same length can be found.
bool plan(size_t tag_offset, const std::vector<Name>& names, std::vector<Rename>* renames) {
    std::vector<std::string_view> sorted;
    sorted.reserve(names.size());
    for (const Name& n : names) sorted.push_back(n.text);
    std::sort(sorted.begin(), sorted.end());
    // Sorting makes any repeat adjacent; with none, the tag needs no renames.
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return true;

    std::unordered_map<std::string_view, size_t> last;  // index of each name's last occurrence
    for (size_t i = 0; i < names.size(); i++) last[names[i].text] = i;
    std::set<std::string, std::less<>> taken;  // names given so far in this tag
    auto in_use = [&](const std::string& candidate) {
        // A candidate must differ from every name written in the tag and from every name already
        // given in it.
        return std::binary_search(sorted.begin(), sorted.end(), std::string_view(candidate)) ||
               taken.count(candidate) > 0;
    };
    std::unordered_map<size_t, size_t> next_candidate;  // by name length
    for (size_t i = 0; i < names.size(); i++) {
        // The last occurrence keeps its name, so the reader delivers it last and a map ends with
        // its value.
        if (last[names[i].text] == i) continue;
        size_t length = names[i].text.size();
        // Lengths 1 and 2 have only 52 and 2704 distinct letter names; longer names vary just
        // their first three letters.
        size_t limit = length >= 3 ? 52 * 52 * 52 : (length == 2 ? 52 * 52 : 52);
        // Candidates passed over stay in use, so each length's search goes
        // on where it stopped.
        size_t& index = next_candidate[length];
        std::string candidate;
        for (; index < limit; index++) {
            candidate = letters_name(length, index);
            if (!in_use(candidate)) break;
        }
        if (index == limit) return false;
        // Steps past the chosen candidate so the next repeat of this length does not try it again.
        index++;
        taken.insert(candidate);
        renames->push_back(Rename{tag_offset, names[i].offset, candidate, std::string(names[i].text)});
    }
    return true;
}

}  // namespace

bool xml_rename_repeated_attributes(std::string_view t, XmlRepeatedAttributes* out) {
    out->text.clear();
    out->renamed.clear();
    // Text in an encoding with NUL bytes (UTF-16) cannot be followed here.
    if (t.find('\0') != kNone) return false;
    std::vector<Name> names;
    std::vector<Rename> renames;
    const size_t n = t.size();
    size_t i = 0;
    while ((i = t.find('<', i)) != kNone) {
        if (starts(t, i, "<!--")) {
            i = t.find("-->", i + 4);
            if (i == kNone) return false;
            i += 3;
        } else if (starts(t, i, "<![CDATA[")) {
            i = t.find("]]>", i + 9);
            if (i == kNone) return false;
            i += 3;
        } else if (starts(t, i, "<?")) {
            i = t.find("?>", i + 2);
            if (i == kNone) return false;
            i += 2;
        } else if (starts(t, i, "<!")) {
            i = skip_declaration(t, i);
            if (i == kNone) return false;
        } else if (starts(t, i, "</")) {
            i = t.find('>', i);
            if (i == kNone) return false;
            i += 1;
        } else {
            // A start tag: its name, then name="value" pairs.
            const size_t tag = i;
            size_t k = i + 1;
            while (k < n && !is_blank(t[k]) && t[k] != '/' && t[k] != '>') k++;
            names.clear();
            for (;;) {
                while (k < n && is_blank(t[k])) k++;
                // Text ending inside a start tag cannot be followed.
                if (k >= n) return false;
                if (t[k] == '>') {
                    k++;
                    break;
                }
                if (t[k] == '/') {
                    if (k + 1 < n && t[k + 1] == '>') {
                        k += 2;
                        break;
                    }
                    return false;
                }
                const size_t name_start = k;
                while (k < n && !is_blank(t[k]) && t[k] != '=' && t[k] != '/' && t[k] != '>' && t[k] != '"' &&
                       t[k] != '\'' && t[k] != '<') {
                    k++;
                }
                if (k == name_start) return false;
                names.push_back(Name{name_start, t.substr(name_start, k - name_start)});
                while (k < n && is_blank(t[k])) k++;
                if (k >= n || t[k] != '=') return false;
                k++;
                while (k < n && is_blank(t[k])) k++;
                if (k >= n || (t[k] != '"' && t[k] != '\'')) return false;
                // A value ends at the next matching quote, so a ">" or "<" inside it does not end
                // the tag.
                size_t close = t.find(t[k], k + 1);
                if (close == kNone) return false;
                k = close + 1;
            }
            // A single attribute cannot repeat, so plan is only run for two or more.
            if (names.size() > 1 && !plan(tag, names, &renames)) return false;
            i = k;
        }
    }
    // Nothing repeated: the caller parses the original text.
    if (renames.empty()) return false;
    out->text.assign(t);
    out->renamed.reserve(renames.size());
    for (Rename& r : renames) {
        // Same length as the name it overwrites, so every later offset stays valid in the copy.
        out->text.replace(r.offset, r.name.size(), r.name);
        out->renamed.push_back(XmlRenamedAttribute{r.tag_offset, std::move(r.name), std::move(r.actual)});
    }
    return true;
}

const std::string* xml_renamed_attribute(const XmlRepeatedAttributes& renames, size_t tag_offset, std::string_view name) {
    // Renames of one tag are contiguous and ordered by tag_offset, so the first of them is found
    // by lower_bound.
    auto first = std::lower_bound(renames.renamed.begin(), renames.renamed.end(), tag_offset,
                                  [](const XmlRenamedAttribute& r, size_t offset) { return r.tag_offset < offset; });
    for (auto it = first; it != renames.renamed.end() && it->tag_offset == tag_offset; ++it) {
        if (it->name == name) return &it->actual;
    }
    return nullptr;
}
