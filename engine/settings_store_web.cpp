// The settings store of the web build: every value is one item of the page's localStorage, written before
// the setter returns. localStorage is synchronous and belongs to the browser, not the page, so a tab closed,
// reloaded or killed right after a write finds the value again, as the SQLite file promises natively; only a
// crash of the whole browser before it writes its storage out may lose the last writes. Items of one
// store share a prefix naming its path, so several stores (the game's and the simulated phone's) live side
// by side in one origin.
//
// Item value: a type letter and the value: "i" decimal int, "f" the float's bit pattern as a decimal u32
// (keeps -0 and NaN), "s" the string's bytes. Keys and strings are byte strings, one character per byte.
#include <emscripten.h>
#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/settings_store.h"

// clang-format off
// Returns 0 when localStorage works, else a malloc'd message.
EM_JS(char*, shiftrace_store_check, (), {
    try {
        const s = globalThis.localStorage;
        if (!s) throw new Error("this browser keeps no local storage");
        s.getItem("shiftrace");
        return 0;
    } catch (e) {
        const text = String(e && e.message ? e.message : e);
        const n = lengthBytesUTF8(text) + 1;
        const p = _malloc(n);
        stringToUTF8(text, p, n);
        return p;
    }
});

// Every item under the prefix as a malloc'd block: u32 count, then per item u32 flags (1: not a byte
// string), u32 key length, key bytes, u32 value length, value bytes. 0 when storage fails.
EM_JS(std::uint8_t*, shiftrace_store_load, (const char* prefix, int prefixLength), {
    let pre = "";
    for (let i = 0; i < prefixLength; i++) pre += String.fromCharCode(HEAPU8[prefix + i]);
    const items = [];
    let size = 4;
    try {
        const s = globalThis.localStorage;
        for (let i = 0; i < s.length; i++) {
            const k = s.key(i);
            if (k === null || !k.startsWith(pre)) continue;
            const v = s.getItem(k);
            if (v === null) continue;
            items.push([k.substring(pre.length), v]);
            size += 12 + (k.length - pre.length) + v.length;
        }
    } catch (e) {
        return 0;
    }
    const p = _malloc(size);
    let at = p;
    const u32 = (x) => { HEAPU8[at] = x & 255; HEAPU8[at + 1] = (x >>> 8) & 255; HEAPU8[at + 2] = (x >>> 16) & 255; HEAPU8[at + 3] = x >>> 24; at += 4; };
    u32(items.length);
    for (const item of items) {
        const k = item[0], v = item[1];
        let wide = 0;
        for (let i = 0; i < k.length; i++) if (k.charCodeAt(i) > 255) wide = 1;
        for (let i = 0; i < v.length; i++) if (v.charCodeAt(i) > 255) wide = 1;
        u32(wide);
        u32(k.length);
        for (let i = 0; i < k.length; i++) HEAPU8[at++] = k.charCodeAt(i) & 255;
        u32(v.length);
        for (let i = 0; i < v.length; i++) HEAPU8[at++] = v.charCodeAt(i) & 255;
    }
    return p;
});

// op 0 sets prefix+key to value, 1 removes prefix+key, 2 removes every item under the prefix. Returns 0, or a
// malloc'd message when the browser refused (quota, storage disabled).
EM_JS(char*, shiftrace_store_write, (int op, const char* prefix, int prefixLength, const char* key, int keyLength,
                                     const char* value, int valueLength), {
    const bytes = (p, n) => { let t = ""; for (let i = 0; i < n; i++) t += String.fromCharCode(HEAPU8[p + i]); return t; };
    try {
        const s = globalThis.localStorage;
        const pre = bytes(prefix, prefixLength);
        if (op === 0) s.setItem(pre + bytes(key, keyLength), bytes(value, valueLength));
        else if (op === 1) s.removeItem(pre + bytes(key, keyLength));
        else {
            const doomed = [];
            for (let i = 0; i < s.length; i++) { const k = s.key(i); if (k !== null && k.startsWith(pre)) doomed.push(k); }
            for (const k of doomed) s.removeItem(k);
        }
        return 0;
    } catch (e) {
        const text = String(e && e.name ? e.name + ": " + e.message : e);
        const n = lengthBytesUTF8(text) + 1;
        const p = _malloc(n);
        stringToUTF8(text, p, n);
        return p;
    }
});
// clang-format on

namespace engine {

namespace {

namespace fs = std::filesystem;

bool IsMemoryPath(const fs::path& p) { return p.empty() || p == ":memory:"; }

// Log lines stay one line whatever the key or path holds.
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            out += fmt::format("\\x{:02x}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string PrintablePath(const fs::path& p) { return Printable(std::string_view(p.native())); }

// The length first, so no path is a prefix of another's items.
std::string PrefixOf(const fs::path& file) {
    const std::string& path = file.native();
    return fmt::format("shiftrace:{}:{}:", path.size(), path);
}

std::string TakeMessage(char* m) {
    std::string s = m ? m : "";
    std::free(m);
    return s;
}

std::uint32_t ReadU32(const std::uint8_t*& at) {
    std::uint32_t v = 0;
    std::memcpy(&v, at, 4);  // wasm is little-endian, as the block is written
    at += 4;
    return v;
}

template <class T>
bool ParseNumber(std::string_view text, T& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

SettingsStore::SettingsStore(fs::path file, std::function<void(std::string_view line)> log)
    : file_(std::move(file)), log_(std::move(log)) {
    if (IsMemoryPath(file_)) {
        memoryOnly_ = true;
        return;
    }
    if (std::string why = TakeMessage(shiftrace_store_check()); !why.empty()) {
        Log(fmt::format("settings store: cannot open '{}' ({}); settings are kept in memory only",
                        PrintablePath(file_), Printable(why)));
        memoryOnly_ = true;
        return;
    }
    const std::string prefix = PrefixOf(file_);
    std::uint8_t* block = shiftrace_store_load(prefix.data(), static_cast<int>(prefix.size()));
    if (!block) {
        Log(fmt::format("settings store: cannot read '{}'; settings are kept in memory for this run only",
                        PrintablePath(file_)));
        memoryOnly_ = true;
        return;
    }
    const std::uint8_t* at = block;
    const std::uint32_t count = ReadU32(at);
    for (std::uint32_t i = 0; i < count; ++i) {
        const bool wide = ReadU32(at) != 0;
        const std::uint32_t keyLength = ReadU32(at);
        std::string key(reinterpret_cast<const char*>(at), keyLength);
        at += keyLength;
        const std::uint32_t valueLength = ReadU32(at);
        const std::string_view item(reinterpret_cast<const char*>(at), valueLength);
        at += valueLength;

        const std::string_view body = item.empty() ? item : item.substr(1);
        const char type = item.empty() ? '\0' : item[0];
        std::optional<Value> value;
        if (!wide) {
            if (int v = 0; type == 'i' && ParseNumber(body, v)) {
                value = v;
            } else if (std::uint32_t bits = 0; type == 'f' && ParseNumber(body, bits)) {
                value = std::bit_cast<float>(bits);
            } else if (type == 's') {
                value = std::string(body);
            }
        }
        if (!value) {
            Log(fmt::format(
                "settings store: '{}': key '{}' holds an unreadable value '{}'; it reads as absent",
                PrintablePath(file_), Printable(key), Printable(item.substr(0, 40))));
            continue;
        }
        values_.insert_or_assign(std::move(key), std::move(*value));
    }
    std::free(block);
}

SettingsStore::~SettingsStore() = default;

bool SettingsStore::Persist(std::string_view key, const Value* value) {
    if (memoryOnly_) return true;
    const std::string prefix = PrefixOf(file_);
    std::string item;
    if (value) {
        if (const int* i = std::get_if<int>(value))
            item = fmt::format("i{}", *i);
        else if (const float* f = std::get_if<float>(value))
            item = fmt::format("f{}", std::bit_cast<std::uint32_t>(*f));
        else
            item = "s" + std::get<std::string>(*value);
    }
    const std::string why = TakeMessage(
        shiftrace_store_write(value ? 0 : 1, prefix.data(), static_cast<int>(prefix.size()), key.data(),
                              static_cast<int>(key.size()), item.data(), static_cast<int>(item.size())));
    if (why.empty()) return true;
    // The browser keeps what it held; the rest of the run stays in memory, with one line saying so.
    Log(fmt::format(
        "settings store: could not {} '{}' in '{}' ({}); this and every later change are kept for this "
        "run only",
        value ? "save" : "delete", Printable(key), PrintablePath(file_), Printable(why)));
    memoryOnly_ = true;
    return false;
}

void SettingsStore::DeleteAll() {
    const auto old = std::move(values_);
    values_.clear();
    if (!memoryOnly_) {
        const std::string prefix = PrefixOf(file_);
        const std::string why = TakeMessage(
            shiftrace_store_write(2, prefix.data(), static_cast<int>(prefix.size()), nullptr, 0, nullptr, 0));
        if (!why.empty()) {
            Log(
                fmt::format("settings store: could not delete all keys in '{}' ({}); this and every later "
                            "change are kept "
                            "for this run only",
                            PrintablePath(file_), Printable(why)));
            memoryOnly_ = true;
            return;
        }
    }
    for (const auto& [key, value] : old) Notify(key, value, true);
}

// Every write already reached the browser's storage.
void SettingsStore::Save() {}

}  // namespace engine
