#!/usr/bin/env python3
"""Checks the language files of app/l10n/ and turns them into the constant C++ text table and the
typed accessors of AppLocalizations.

Inputs (all in the data folder, app/l10n/ by default):
  en.json                  every key with its English text, in the order of the English table
  <code>.json              the other 23 languages: flat key -> text, every key of the language's set
  key_sets.json            the 24 language codes, the four key sets and the set of every key; keys
                           listed in "read_by_key" get no getter (read with t() by their key)
  placeholder_methods.json the accessors that fill placeholders (name, key, arguments, fills)

Outputs (--out-dir):
  app_localizations_accessors.h / .cpp   class AppLocalizationsAccessors: one getter per key and
                                         one method per entry of placeholder_methods.json
  translation_data.cpp                   the texts of all languages as constant UTF-16 data

A language file fails the build (exit status 1, one line per fault naming the language and key) on:
  - a key that is not in the language's key set (or not an English key at all),
  - a placeholder "{name}" that is missing, extra, or occurs a different number of times than in
    the English text,
  - a different number of line breaks, "**" bold marks or "•" bullets than the English text,
  - emoji that differ from the English text's (the same emoji, in the same order),
  - a text that is empty or not a string,
  - a text of SAME_IN_EVERY_LANGUAGE that differs from English, or a fragment of KEPT_FRAGMENTS_RE
    (support address and web site, currency symbol, sample numbers) that is not kept,
  - a key of the language's set that the file lacks (the reader would meet English),
  - a text equal to the English one (outside SAME_IN_EVERY_LANGUAGE) with a word that is not on the
    short list of words that read the same (SAME_WORDS: brands, codes, and per language the words
    it shares with English, such as "Online" or "Portugal"): an English text left untranslated.
At run time a key the table lacks still falls back to English rather than showing the bare key.

Getter names. A key's getter is its lower camel case: split at "_", keep the first part, capitalise
the first character of each following part, join ("card_number" -> cardNumber, a trailing "_" adds
nothing). Fixed exceptions: "country_" + a two-letter code -> "country" + the code in upper case
(countryAT); sort_az -> sortAZ, sort_za -> sortZA; continue -> continueButton; the part "2fa" is
"2FA" in the keys of TWO_FA_NAMES, and 2fa_disabled -> twoFADisabled.
Rename rule: a name that is still a C++ keyword or alternative token, or that starts with a digit,
gets the prefix "text" with its first character in upper case: delete -> textDelete, or -> textOr,
a key "3d_view" -> text3dView.

  Check one file:   python3 app/l10n/gen/generate_l10n.py --check app/l10n/de.json
  ...and list what it still lacks:      --check app/l10n/de.json --list-missing
  Generate:         python3 app/l10n/gen/generate_l10n.py --data-dir app/l10n --out-dir <dir>
"""

import argparse
import collections
import json
import os
import re
import sys

PLACEHOLDER_RE = re.compile(r"\{([A-Za-z0-9]+)\}")

CPP_KEYWORDS = frozenset("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern
false float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr
operator or or_eq private protected public register reinterpret_cast requires return short signed
sizeof static static_assert static_cast struct switch template this thread_local throw true try
typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
final override import module
""".split())

# Members of AppLocalizations that no accessor may shadow.
RESERVED_NAMES = frozenset(["t", "lang", "of", "locale", "current", "setCurrentLocale", "translations",
                            "supportedLanguageCodes", "self"])

NAME_EXCEPTIONS = {
    "sort_az": "sortAZ",
    "sort_za": "sortZA",
    "continue": "continueButton",
    "2fa_disabled": "twoFADisabled",
}
TWO_FA_NAMES = ("invalid_2fa_code", "disable_2fa", "setup_2fa", "error_disabling_2fa",
                "error_saving_2fa_code", "use_2fa_code")
COUNTRY_KEY_RE = re.compile(r"^country_([a-z]{2})$")

# Keys that have a getter although no language holds them. Showing the bare key would be a plain
# fault on screen, so their getter falls back to this English text while no table holds the key.
GETTERS_WITHOUT_TEXT = {
    "ach_transfer": "ACH Transfer",
    "business_payment": "Business Payment",
    "business_payment_details_required": "Business payment details required",
    "valid_email_address": "Please enter a valid email address",
}


# The plural forms each language tells apart in whole counts (l10n::pluralForm gives them): a
# counted text ("keys" in placeholder_methods.json) holds one key per form, each key in the key
# set of the languages that use that form, English included (its text is the English "other").
PLURAL_FORMS = {lang: ("one", "other") for lang in
                "en de es fr it pt nl sv nb da fi el hu bg et".split()}
PLURAL_FORMS.update({
    "ru": ("one", "few", "many"),
    "pl": ("one", "few", "many"),
    "cs": ("one", "few", "other"),
    "sk": ("one", "few", "other"),
    "hr": ("one", "few", "other"),
    "sl": ("one", "two", "few", "other"),
    "lt": ("one", "few", "other"),
    "lv": ("zero", "one", "other"),
    "ro": ("one", "few", "other"),
})
PLURAL_ENUM = {"zero": "Zero", "one": "One", "two": "Two", "few": "Few", "many": "Many", "other": "Other"}


# Texts that read the same in every language.
SAME_IN_EVERY_LANGUAGE = ("google_pay", "sepaEndingIn", "achEndingIn", "wireEndingIn", "wiseEndingIn",
                          "payments_company_name")
# Words that read the same as in English: in every language (brands, codes, abbreviations) and per
# language. A text equal to its English one passes only when each of its words (two letters or
# more, placeholders aside) is on one of these lists.
SAME_WORDS = {
    "*": """OK IBAN BIC SWIFT PDF CVV SEPA ACH EIN UID ATU CHE XX XXXXXXX Google Pay Visa Mastercard Amex
            Wise Wire Granivo Payments Inc Deutsche Bank DE Incoterm Incoterms John Smith Euro min""",
    "de": "Japan Fundara Wallet Portugal Admin Name System Online Live Malta Bonus Ukraine Information optional",
    "es": "Australia Error Austria Portugal Total Subtotal Bulgaria Estonia Malta",
    "fr": "Messages Message Canada France Portugal Total Contact Description miles Photo Luxembourg Ukraine Information "
          "Important Image Document Stock Mode",
    "it": "Australia Singapore Password Email Canada Austria Home Account Checkout Online Live Russia Romania Bulgaria Slovenia "
          "Estonia Malta",
    "pt": "Portugal Total Subtotal Online Malta",
    "pl": "Australia Austria System Kilogram Online Net Estonia Malta",
    "nl": "Japan Singapore Canada Mexico Portugal Account Tracking Variant Kilogram Online Live Finland Malta Cyprus Document",
    "sv": "Japan Singapore Portugal Protein Salt Variant System miles Kilogram Online Net Live Finland Malta Information",
    "nb": "Australia New Zealand Japan Singapore Canada Mexico Portugal Protein Salt Variant System miles Kilogram Net Send Finland Luxembourg "
          "Romania Bulgaria Slovakia Slovenia Latvia Malta",
    "da": "New Zealand Japan Singapore Canada Mexico Portugal Protein Salt Variant Subtotal System miles Kilogram Online Net Live "
          "Download Send Finland Luxembourg Malta Ukraine Information",
    "fi": "Australia Singapore Net Live Romania Bulgaria Slovakia Slovenia Latvia Malta",
    "el": "Email",
    "cs": "Finance Kilogram Online Net Malta",
    "hu": "Online Belgium",
    "ro": "Australia Singapore Canada Austria Total Contact Subtotal Kilogram Online Net Live Bulgaria Slovenia Estonia Malta Card "
          "Important Document",
    "hr": "Japan Portugal Kilogram Net Malta",
    "sk": "Variant Kilogram Online Malta Cyprus",
    "sl": "Finance Kilogram Malta",
    "et": "Austria Portugal Variant Malta",
    "lv": "Malta",
    "lt": "Malta",
}
SAME_WORDS = {lang: frozenset(words.split()) for lang, words in SAME_WORDS.items()}
WORD_RE = re.compile(r"[^\W\d_]{2,}")


def words_not_shared(lang, text):
    """The words of an English text that a language does not share with English."""
    words = WORD_RE.findall(PLACEHOLDER_RE.sub(" ", text))
    shared = SAME_WORDS["*"] | SAME_WORDS.get(lang, frozenset())
    return [w for w in words if w not in shared]


# Parts of a text that every language keeps as they stand in English: the support address and web
# site, currency symbols, the sample numbers of the number formats.
KEPT_FRAGMENTS_RE = {
    "support_contact_text": re.compile(r"[\w.+-]+@[\w.-]+\w|www\.[\w.-]+\w"),
    "currency_": re.compile(r"\([^()]*\)$"),
    "number_format_": re.compile(r"\d[\d.,]*\d"),
}


class Failure(Exception):
    pass


def camel(key):
    parts = key.split("_")
    return parts[0] + "".join(p[:1].upper() + p[1:] for p in parts[1:])


def getter_name(key):
    m = COUNTRY_KEY_RE.match(key)
    if key in NAME_EXCEPTIONS:
        name = NAME_EXCEPTIONS[key]
    elif m:
        name = "country" + m.group(1).upper()
    elif key in TWO_FA_NAMES:
        name = camel(key.replace("2fa", "2FA"))
    else:
        name = camel(key)
    if name in CPP_KEYWORDS or name[:1].isdigit():
        name = "text" + name[:1].upper() + name[1:]
    return name


# --- text conventions ---------------------------------------------------------------------------

def _is_emoji_base(cp):
    return (0x1F000 <= cp <= 0x1FAFF or 0x2600 <= cp <= 0x27BF or 0x2B00 <= cp <= 0x2BFF
            or 0x2300 <= cp <= 0x23FF)


def emoji_of(text):
    """The emoji of a text in order; a variation selector or joined sequence stays with its base."""
    found = []
    i, n = 0, len(text)
    while i < n:
        if not _is_emoji_base(ord(text[i])):
            i += 1
            continue
        j = i + 1
        while True:
            if j < n and ord(text[j]) == 0xFE0F:
                j += 1
            elif j + 1 < n and ord(text[j]) == 0x200D and _is_emoji_base(ord(text[j + 1])):
                j += 2
            else:
                break
        found.append(text[i:j])
        i = j
    return found


def conventions(text):
    return {
        "placeholders": collections.Counter(PLACEHOLDER_RE.findall(text)),
        "line breaks": text.count("\n"),
        "'**' marks": text.count("**"),
        "'\u2022' bullets": text.count("\u2022"),
        "emoji": emoji_of(text),
    }


def compare_with_english(lang, key, text, english):
    faults = []
    mine, ref = conventions(text), conventions(english)
    for name in sorted(set(ref["placeholders"]) | set(mine["placeholders"])):
        want, have = ref["placeholders"][name], mine["placeholders"][name]
        if want == have:
            continue
        if have == 0:
            faults.append(f"{lang}: key '{key}': placeholder {{{name}}} is missing (English has it {want}x)")
        elif want == 0:
            faults.append(f"{lang}: key '{key}': extra placeholder {{{name}}} that the English text lacks")
        else:
            faults.append(f"{lang}: key '{key}': placeholder {{{name}}} occurs {have}x, English has it {want}x")
    for what in ("line breaks", "'**' marks", "'\u2022' bullets"):
        if mine[what] != ref[what]:
            faults.append(f"{lang}: key '{key}': {mine[what]} {what}, the English text has {ref[what]}")
    if mine["emoji"] != ref["emoji"]:
        faults.append(f"{lang}: key '{key}': emoji {' '.join(mine['emoji']) or '(none)'} differ from the "
                      f"English text's {' '.join(ref['emoji']) or '(none)'} (same emoji, same order)")
    return faults


# --- reading ------------------------------------------------------------------------------------

def read_json_object(path, what):
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f, object_pairs_hook=_no_duplicates(path))
    except FileNotFoundError:
        raise Failure(f"{path}: {what} not found")
    except json.JSONDecodeError as e:
        raise Failure(f"{path}: not valid JSON: {e}")
    if not isinstance(data, dict):
        raise Failure(f"{path}: must hold one JSON object")
    return data


def _no_duplicates(path):
    def hook(pairs):
        seen = {}
        for k, v in pairs:
            if k in seen:
                raise Failure(f"{path}: key '{k}' appears twice")
            seen[k] = v
        return seen
    return hook


class Catalogue:
    def __init__(self, data_dir):
        self.data_dir = data_dir
        sets = read_json_object(os.path.join(data_dir, "key_sets.json"), "key-set file")
        self.languages = sets.get("languages")
        self.sets = sets.get("sets")
        self.key_set = sets.get("keys")
        if not (isinstance(self.languages, list) and isinstance(self.sets, dict) and isinstance(self.key_set, dict)):
            raise Failure("key_sets.json: needs \"languages\" (list), \"sets\" (object) and \"keys\" (object)")
        if not self.languages or self.languages[0] != "en":
            raise Failure("key_sets.json: \"languages\" must start with \"en\"")
        for name, langs in self.sets.items():
            bad = [l for l in langs if l not in self.languages]
            if bad or "en" not in langs:
                raise Failure(f"key_sets.json: set '{name}' must hold English and only known languages")
        self.english = read_json_object(os.path.join(data_dir, "en.json"), "English file")
        faults = []
        for key, text in self.english.items():
            if not re.fullmatch(r"[A-Za-z0-9_]+", key):
                faults.append(f"en: key '{key}': a key holds ASCII letters, digits and '_' only")
            if not isinstance(text, str) or not text:
                faults.append(f"en: key '{key}': the text must be a non-empty string")
            if key not in self.key_set:
                faults.append(f"en: key '{key}' has no set in key_sets.json")
        for key, set_name in self.key_set.items():
            if key not in self.english:
                faults.append(f"key_sets.json: key '{key}' is not in en.json")
            if set_name not in self.sets:
                faults.append(f"key_sets.json: key '{key}' names unknown set '{set_name}'")
        if faults:
            raise Failure("\n".join(faults))
        # Keys read by their key (AppLocalizations::t) from one place of the program, such as the
        # failure sentences: they get no getter, so adding one leaves the accessors' header as it is.
        self.by_key = sets.get("read_by_key", [])
        if not isinstance(self.by_key, list):
            raise Failure("key_sets.json: \"read_by_key\" must be a list of keys")
        faults = [f"key_sets.json: read_by_key: key '{k}' is not in en.json" for k in self.by_key if k not in self.english]
        if faults:
            raise Failure("\n".join(faults))
        self.methods = self._read_methods()

    def allowed(self, lang, key):
        return key in self.key_set and lang in self.sets[self.key_set[key]]

    def check_language(self, lang, texts):
        faults = []
        for key, text in texts.items():
            if key not in self.english:
                faults.append(f"{lang}: key '{key}' is not an English key")
                continue
            if not self.allowed(lang, key):
                set_name = self.key_set[key]
                faults.append(f"{lang}: key '{key}' is outside the key set of '{lang}': it belongs to set "
                              f"'{set_name}' ({', '.join(self.sets[set_name])}); remove it")
                continue
            if not isinstance(text, str) or not text:
                faults.append(f"{lang}: key '{key}': the text must be a non-empty string")
                continue
            faults += compare_with_english(lang, key, text, self.english[key])
            if key in SAME_IN_EVERY_LANGUAGE and text != self.english[key]:
                faults.append(f"{lang}: key '{key}': this text reads the same in every language: "
                              f"{json.dumps(self.english[key], ensure_ascii=False)}")
            if lang != "en" and text == self.english[key] and key not in SAME_IN_EVERY_LANGUAGE:
                left = words_not_shared(lang, text)
                if left:
                    faults.append(f"{lang}: key '{key}': reads as in English "
                                  f"({json.dumps(text, ensure_ascii=False)}); translate it (words that really "
                                  f"read the same go on SAME_WORDS: {', '.join(left)})")
            for prefix, pattern in KEPT_FRAGMENTS_RE.items():
                if key == prefix or (prefix.endswith("_") and key.startswith(prefix)):
                    for fragment in pattern.findall(self.english[key]):
                        if fragment not in text:
                            faults.append(f"{lang}: key '{key}': keep {fragment!r} exactly as in English")
        for key in self.english:
            if key not in texts and self.allowed(lang, key):
                faults.append(f"{lang}: key '{key}' is missing: every language holds every key of its set, "
                              f"translated (English: {json.dumps(self.english[key], ensure_ascii=False)})")
        return faults

    def language_file(self, lang):
        return os.path.join(self.data_dir, f"{lang}.json")

    def _read_methods(self):
        path = os.path.join(self.data_dir, "placeholder_methods.json")
        try:
            with open(path, encoding="utf-8") as f:
                methods = json.load(f)
        except (OSError, json.JSONDecodeError) as e:
            raise Failure(f"{path}: {e}")
        faults = []
        for m in methods:
            name = m.get("method", "?")
            keys = list(m["keys"].values()) if "keys" in m else [m.get("key")]
            args = [a[0] for a in m.get("args", [])]
            for a in m.get("args", []):
                if a[1] not in ("text", "int"):
                    faults.append(f"placeholder_methods.json: {name}: argument type '{a[1]}' is not text or int")
            for key in keys:
                if key not in self.english:
                    faults.append(f"placeholder_methods.json: {name}: key '{key}' is not in en.json")
                    continue
                have = set(PLACEHOLDER_RE.findall(self.english[key]))
                filled = {f["placeholder"] for f in m.get("fill", [])}
                if have != filled:
                    faults.append(f"placeholder_methods.json: {name}: fills {sorted(filled)} but the English "
                                  f"text of '{key}' holds {sorted(have)}")
            for f in m.get("fill", []):
                if "arg" in f and f["arg"] not in args:
                    faults.append(f"placeholder_methods.json: {name}: fill from unknown argument '{f['arg']}'")
            for part in m.get("compose", []):
                if "arg" in part and part["arg"] not in args:
                    faults.append(f"placeholder_methods.json: {name}: compose from unknown argument '{part['arg']}'")
        faults += self._check_plural_methods(methods)
        if faults:
            raise Failure("\n".join(faults))
        return methods

    def _check_plural_methods(self, methods):
        """Every language holds a key for each plural form it uses, and no key for one it lacks."""
        faults = []
        for m in methods:
            if "keys" not in m:
                continue
            name, keys = m["method"], m["keys"]
            for form in keys:
                if form not in PLURAL_ENUM:
                    faults.append(f"placeholder_methods.json: {name}: '{form}' is no plural form ({', '.join(PLURAL_ENUM)})")
            if "other" not in keys or "one" not in keys:
                faults.append(f"placeholder_methods.json: {name}: a counted text needs the forms 'one' and 'other'")
                continue
            if not m.get("args") or m["args"][0][1] != "int":
                faults.append(f"placeholder_methods.json: {name}: a counted text takes the count as its first argument")
            for lang in self.languages:
                forms = PLURAL_FORMS.get(lang, ("one", "other"))
                for form in forms:
                    key = keys.get(form)
                    if key is None:
                        faults.append(f"placeholder_methods.json: {name}: '{lang}' uses the plural form '{form}' "
                                      f"but the method has no key for it")
                    elif key in self.key_set and not self.allowed(lang, key):
                        faults.append(f"key_sets.json: '{key}' ({name}, form '{form}') must be in the key set of '{lang}'")
                for form, key in keys.items():
                    if form in ("one", "other") or form in forms or lang == "en":
                        continue
                    if key in self.key_set and self.allowed(lang, key):
                        faults.append(f"key_sets.json: '{key}' ({name}, form '{form}') is in the key set of '{lang}', "
                                      f"which has no form '{form}'")
        return faults

    def method_keys(self):
        keys = set()
        for m in self.methods:
            keys.update(m["keys"].values() if "keys" in m else [m["key"]])
        return keys

    def getters(self):
        """(name, key) of every getter, in the order of the English table."""
        mkeys = self.method_keys()
        skip = mkeys | set(self.by_key)
        pairs = [(getter_name(k), k) for k in self.english if k not in skip]
        pairs += [(getter_name(k), k) for k in GETTERS_WITHOUT_TEXT if k not in self.english]
        names = collections.Counter(n for n, _ in pairs)
        names.update(m["method"] for m in self.methods)
        faults = [f"accessor name '{n}' is used {c} times" for n, c in names.items() if c > 1]
        faults += [f"accessor name '{n}' clashes with a member of AppLocalizations"
                   for n in names if n in RESERVED_NAMES]
        faults += [f"accessor name '{n}' is no C++ identifier" for n in names
                   if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", n) or n in CPP_KEYWORDS]
        if faults:
            raise Failure("\n".join(faults))
        return pairs


# --- C++ output ---------------------------------------------------------------------------------

def cpp_u16(text):
    out = []
    for ch in text:
        cp = ord(ch)
        if ch == "\n":
            out.append("\\n")
        elif ch in "\"\\?":
            out.append("\\" + ch)
        elif 0x20 <= cp < 0x7F:
            out.append(ch)
        elif cp <= 0xFFFF:
            out.append(f"\\u{cp:04X}")
        else:
            out.append(f"\\U{cp:08X}")
    return 'u"' + "".join(out) + '"'


HEADER_NOTE = """// Generated by app/l10n/gen/generate_l10n.py from app/l10n/*.json. Do not edit.
"""


def cpp_params(m):
    return ", ".join(("const QString& " if t == "text" else "qint64 ") + n for n, t in m.get("args", []))


def arg_text(m, name):
    typ = dict((n, t) for n, t in m["args"])[name]
    return name if typ == "text" else f"QString::number({name})"


def method_body(m):
    lines = []
    if "keys" in m:
        # The language's plural form of the count picks the key; "other" stands for the rest.
        lines.append("    QString key;")
        lines.append(f"    switch (l10n::pluralForm(self(this).lang(), {m['args'][0][0]})) {{")
        for form, key in m["keys"].items():
            if form != "other":
                lines.append(f"    case l10n::PluralForm::{PLURAL_ENUM[form]}: key = QStringLiteral(\"{key}\"); break;")
        lines.append(f"    default: key = QStringLiteral(\"{m['keys']['other']}\"); break;")
        lines.append("    }")
        lines.append("    QString s = self(this).t(key);")
    else:
        lines.append(f"    QString s = self(this).t(QStringLiteral(\"{m['key']}\"));")
    if "compose" in m:
        pieces = []
        for part in m["compose"]:
            if "text" in part:
                pieces.append("s")
            elif "literal" in part:
                pieces.append(f"QStringLiteral({json.dumps(part['literal'])})")
            else:
                pieces.append(arg_text(m, part["arg"]))
        lines.append(f"    return {' + '.join(pieces)};")
        return lines
    for f in m.get("fill", []):
        value = arg_text(m, f["arg"]) if "arg" in f else f"QStringLiteral({json.dumps(f['value'])})"
        lines.append(f"    s.replace(QStringLiteral(\"{{{f['placeholder']}}}\"), {value});")
    lines.append("    return s;")
    return lines


def write_accessors(cat, out_dir):
    getters = cat.getters()
    h = [HEADER_NOTE, """#pragma once

#include <QString>

// Typed accessors of AppLocalizations: screens read texts through these, never by passing keys.
// Each getter is one lookup of its fixed key; each placeholder method looks its key up and replaces
// every "{name}" by its argument (texts unchanged, integers as plain decimal digits).
//
// Getter names are the key in lower camel case ("card_number" -> cardNumber), with fixed
// exceptions: country_at -> countryAT (all two-letter country keys), sort_az -> sortAZ,
// sort_za -> sortZA, continue -> continueButton, "2fa" written "2FA" (invalid2FACode, disable2FA,
// setup2FA, errorDisabling2FA, errorSaving2FACode, use2FACode), 2fa_disabled -> twoFADisabled.
// Rename rule: a name that would be a C++ keyword or start with a digit gets the prefix "text" and
// its first character in upper case: delete -> textDelete(), or -> textOr().
class AppLocalizationsAccessors {
public:
"""]
    for name, key in getters:
        note = " (no language holds it yet: shows the key)" if key not in cat.english else ""
        h.append(f"    QString {name}() const; // {key}{note}\n")
    h.append("\n")
    for m in cat.methods:
        h.append(f"    QString {m['method']}({cpp_params(m)}) const;\n")
    h.append("""
protected:
    AppLocalizationsAccessors() = default;
    ~AppLocalizationsAccessors() = default;
    AppLocalizationsAccessors(const AppLocalizationsAccessors&) = default;
    AppLocalizationsAccessors& operator=(const AppLocalizationsAccessors&) = default;
};
""")
    c = [HEADER_NOTE, """#include "l10n/app_localizations.h"
#include "l10n/plural_forms.h"

namespace {
// AppLocalizations is the only class built on the accessors.
inline const AppLocalizations& self(const AppLocalizationsAccessors* p)
{
    return *static_cast<const AppLocalizations*>(p);
}
} // namespace

"""]
    for name, key in getters:
        fallback = GETTERS_WITHOUT_TEXT.get(key) if key not in cat.english else None
        if fallback is None:
            c.append(f"QString AppLocalizationsAccessors::{name}() const {{ return self(this).t(QStringLiteral(\"{key}\")); }}\n")
        else:
            c.append(f"QString AppLocalizationsAccessors::{name}() const\n{{\n"
                     f"    const QString key = QStringLiteral(\"{key}\");\n"
                     f"    const QString text = self(this).t(key);\n"
                     f"    return text == key ? QStringLiteral(\"{fallback}\") : text;\n}}\n")
    for m in cat.methods:
        c.append(f"\nQString AppLocalizationsAccessors::{m['method']}({cpp_params(m)}) const\n{{\n")
        c.append("\n".join(method_body(m)) + "\n}\n")
    write_if_changed(os.path.join(out_dir, "app_localizations_accessors.h"), "".join(h))
    write_if_changed(os.path.join(out_dir, "app_localizations_accessors.cpp"), "".join(c))
    return len(getters)


def write_data(cat, tables, out_dir):
    keys = list(cat.english)
    index = {k: i for i, k in enumerate(keys)}
    out = [HEADER_NOTE, '#include "l10n/translation_data.h"\n\nnamespace l10n_data {\n\n']

    def blob(name, texts):
        # One UTF-16 blob per language with an (offset, length) span per key; kMissing marks a key
        # the language lacks.
        spans, pieces, offset = [], [], 0
        for t in texts:
            if t is None:
                spans.append("{kMissing, 0}")
                continue
            spans.append(f"{{{offset}, {len(t.encode('utf-16-le')) // 2}}}")
            pieces.append(cpp_u16(t))
            offset += len(t.encode("utf-16-le")) // 2
        data = "\n    ".join(pieces) if pieces else 'u""'
        out.append(f"static constexpr char16_t {name}_data[] =\n    {data};\n")
        out.append(f"static constexpr Span {name}_spans[] = {{\n    " +
                   ",\n    ".join(", ".join(spans[i:i + 8]) for i in range(0, len(spans), 8)) + "\n};\n\n")

    blob("keys", keys)
    for lang in cat.languages:
        texts = [None] * len(keys)
        for k, v in tables[lang].items():
            texts[index[k]] = v
        blob(f"lang_{lang}", texts)
    out.append(f"const int kKeyCount = {len(keys)};\n")
    out.append("const char16_t* const kKeyData = keys_data;\nconst Span* const kKeySpans = keys_spans;\n")
    out.append(f"const int kLanguageCount = {len(cat.languages)};\n")
    out.append("const Language kLanguages[] = {\n" +
               "".join(f"    {{u\"{l}\", lang_{l}_data, lang_{l}_spans, {len(tables[l])}}},\n" for l in cat.languages) +
               "};\n\n} // namespace l10n_data\n")
    write_if_changed(os.path.join(out_dir, "translation_data.cpp"), "".join(out))


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, path)


# --- entry points -------------------------------------------------------------------------------

def check_files(paths, data_dir, list_missing=False):
    status = 0
    for path in paths:
        lang = os.path.splitext(os.path.basename(path))[0]
        try:
            cat = Catalogue(data_dir or os.path.dirname(os.path.abspath(path)))
            if lang not in cat.languages:
                raise Failure(f"{path}: '{lang}' is not one of the table's languages ({', '.join(cat.languages)})")
            texts = cat.english if lang == "en" else read_json_object(path, "language file")
            faults = cat.check_language(lang, texts)
        except Failure as e:
            faults = str(e).split("\n")
        if faults:
            status = 1
            print("\n".join(faults))
            print(f"{path}: {len(faults)} fault(s)")
        else:
            allowed = [k for k in cat.english if cat.allowed(lang, k)]
            print(f"{path}: OK, {len(texts)} of the {len(allowed)} keys of '{lang}' present")
            if list_missing:
                for key in allowed:
                    if key not in texts:
                        print(f"missing: {key}: {json.dumps(cat.english[key], ensure_ascii=False)}")
    return status


def generate(data_dir, out_dir):
    cat = Catalogue(data_dir)
    tables, faults = {}, []
    for lang in cat.languages:
        if lang == "en":
            tables[lang] = cat.english
            continue
        texts = read_json_object(cat.language_file(lang), "language file")
        faults += cat.check_language(lang, texts)
        tables[lang] = texts
    if faults:
        raise Failure("\n".join(faults))
    os.makedirs(out_dir, exist_ok=True)
    count = write_accessors(cat, out_dir)
    write_data(cat, tables, out_dir)
    return count


def main(argv):
    parser = argparse.ArgumentParser(description="Check the language files and generate the text table.")
    parser.add_argument("--check", nargs="+", metavar="FILE", help="only check these language files")
    parser.add_argument("--list-missing", action="store_true",
                        help="with --check: list the keys of the language's set that the file lacks")
    parser.add_argument("--data-dir", help="folder of en.json, key_sets.json and the language files")
    parser.add_argument("--out-dir", help="folder for the generated C++ files")
    args = parser.parse_args(argv)
    if args.check:
        return check_files(args.check, args.data_dir, args.list_missing)
    if not (args.data_dir and args.out_dir):
        parser.error("give --check FILE..., or --data-dir and --out-dir")
    try:
        generate(args.data_dir, args.out_dir)
    except Failure as e:
        print(str(e), file=sys.stderr)
        print("generate_l10n: the language files have faults (see above); fix them or run "
              "--check on one file", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
