// Writing files so that no reader ever sees half of one: the new content goes
// to a temporary file beside the target, is flushed to the disk and renamed
// over the target. A failure leaves any old file as it was and nothing
// behind. The temporary file has no name until the rename where the file
// system allows (O_TMPFILE); elsewhere a writer that is killed may leave
// its named one, which the next write of the same target removes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes Size bytes of Data as FileName. A symbolic link is followed (the
// file it points at is replaced, the link stays); an existing target keeps
// its permission bits, and its owner and group as far as the system lets
// this user give them (root keeps both, a member of the file's group keeps
// the group; a set-id bit goes with an owner or group that could not be
// kept); a new one gets 0666 less the umask. An existing target this user
// may not write is refused, as a direct write would be.
// Raises EFOpenError (cannot create or not writable) or EWriteError (the
// write, flush or rename failed), each naming FileName.
// Flush false skips the wait for the disk and leaves the content to the
// system's write-back: the rename is as atomic (no reader and no failed
// write ever sees half a file), only a crash of the whole system may lose
// the new content. For writers of many files in a row, where a flush each
// costs more than the work of a file.
void WriteFileAtomically(const std::string& FileName, const void* Data, size_t Size, bool Flush = true);

// Copies the regular file Source to Target the same way, in blocks (no
// whole-file buffer). Refused with EFOpenError when both names are the same
// file (the same device and inode, so a link or another spelling counts too)
// or Source cannot be read; EReadError when reading fails midway.
void CopyFileAtomically(const std::string& Source, const std::string& Target);

// Whether the writers take an unnamed temporary file where the file system
// has one (true, the default). Tests set false to take the named temporary
// file that other file systems get.
void AllowUnnamedTemporaryFiles(bool Allow);

// True when both names exist and are the same file.
bool SameFile(const std::string& A, const std::string& B);
