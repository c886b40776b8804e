#pragma once
// Compressing one item during a save: the component's two insert callbacks.
//
// Each fills the item's header fields (sizes, CRC-32, method, flags, DOS
// time, attributes, versions), chooses stored or deflated data by the
// archive's settings, encrypts when the archive has a password, and writes
// the entry's data into `out`, which must be empty (a stored retry after a
// deflate that did not pay empties it again): its size is the compressed
// size. A disk file that is a symbolic link is not followed. Raises
// EFOpenError when the disk file cannot be opened, EZaUserAbort / EZaAbortProgress when a progress handler stops
// the work, EZaZipNoInsertion without an input stream, and EZaException
// when the data exceeds the zip format's 4 GB sizes.

namespace pictova::zip {

class TStream;
class TZaZipArchive;
class TZaZipItem;

void ZaZipInsertFromFile(TZaZipArchive& archive, TZaZipItem& item, TStream& out);
void ZaZipInsertFromStream(TZaZipArchive& archive, TZaZipItem& item, TStream& out, TStream* in);

}  // namespace pictova::zip
