#pragma once

// Durable strings: the flat "durableStrings" object of the settings file,
// mapping keys to texts, where the audience output, filler tunes, keyboard
// shortcuts and quit protection keep their settings. There is no cache: every
// read loads the map from the file again, and every write loads it, changes
// one key and rewrites the whole settings file, keeping all its other members.
// A settings file that exists but is no readable document is never replaced
// (see SettingsFile.h): writes then fail. Values handed to the file writer
// read as stored until their write is done. No function throws. UI thread
// only, but for storeDurableStringsInBackground's write.

#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>

namespace jexo::desktop {

class UiDispatcher;

using DurableStringMap = QHash<QString, QString>;

// Clears `map`, then fills it with the string members of "durableStrings"
// (members of other types are skipped). False, with `map` empty, when the
// settings file is no readable document; true with an empty map when the
// file or the member is missing or the member is not an object. Values handed to the file writer
// and not yet written are in the map as stored.
bool loadDurableStrings(DurableStringMap& map);

// True and the text when `key` is stored; false when it is not or the file
// cannot be read.
bool readDurableString(const QString& key, QString& out);
// "true" or "1" read as true, "false" or "0" as false; any other text is no
// value (false, `out` unchanged).
bool readDurableBool(const QString& key, bool& out);
// Optional leading white space, an optional sign and decimal digits making up
// the whole text, within the signed 32-bit range; anything else is no value.
bool readDurableInt(const QString& key, std::int32_t& out);
// A finite floating-point number read in the C locale (leading white space
// allowed) making up the whole text; anything else, and a range error, is no
// value.
bool readDurableDouble(const QString& key, double& out);

// Hands `values` to the file writer (fileWriter()), which stores them in one
// write of the settings file with every value handed over before and not yet
// written; the UI thread does not wait for the disk. `stored` gets whether
// they were written, on the UI thread through `dispatcher`; it is dropped
// when either is missing.
void storeDurableStringsInBackground(const DurableStringMap& values, UiDispatcher* dispatcher,
                                     std::function<void(bool)> stored);
// True while values handed to the file writer are not yet written.
bool durableStringsWaiting();

// An edit from outside the program (a test's or a tool's set-up): waits for
// the file writer, then stores every entry of `values` (an empty key is
// dropped) in one write of the settings file on the calling thread; true when
// written.
bool writeDurableStrings(const DurableStringMap& values);

// The rules of the readers above applied to a text already read.
bool parseDurableBool(const QString& text, bool& out);
bool parseDurableInt(const QString& text, std::int32_t& out);
bool parseDurableDouble(const QString& text, double& out);

}  // namespace jexo::desktop
