// The class library's object root, files and archive.

#include "platform/afx.h"

#include <cerrno>
#include <cstring>

#include "platform/textfile.h"

// The null base ends the walk in IsDerivedFrom; the null creator makes CreateObject return null
// for this class.
const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), nullptr, nullptr};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // Starting at this makes a class count as derived from itself; descriptors are matched by
    // address, not by name.
    for (const CRuntimeClass* cls = this; cls != nullptr; cls = cls->m_pBaseClass) {
        if (cls == base) return true;
    }
    return false;
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

void CObject::Serialize(CArchive& archive) {
    (void)archive;
}

bool CObject::IsKindOf(const CRuntimeClass* cls) const {
    return cls != nullptr && GetRuntimeClass()->IsDerivedFrom(cls);
}

CFile::~CFile() {
    // A flush error here is lost, so call Close first and then test Failed() when written data
    // matters.
    if (file_ != nullptr) std::fclose(file_);
}

bool CFile::Open(const wchar_t* fileName, UINT openFlags) {
    if (file_ != nullptr) {
        errno = EBUSY;
        return false;
    }
    const bool create = (openFlags & modeCreate) != 0;
    const bool write = (openFlags & (modeWrite | modeReadWrite)) != 0;
    const wchar_t* mode = L"rb";
    if (create && (openFlags & modeNoTruncate) == 0) {
        mode = (openFlags & modeReadWrite) != 0 ? L"w+b" : L"wb";
    } else if (write || create) {
        // Mode "wb" would empty the file, so plain modeWrite opens with "r+b", which keeps the
        // contents and needs an existing file: modeWrite gives "r+b", modeCreate | modeWrite gives
        // "wb".
        mode = L"r+b";
    }
    file_ = platform::OpenFile(fileName, mode);
    if (file_ == nullptr && create && errno == ENOENT) {
        // modeCreate with modeNoTruncate: make the file when it is missing.
        file_ = platform::OpenFile(fileName, L"w+b");
    }
    failed_ = false;
    return file_ != nullptr;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (file_ == nullptr || buffer == nullptr) return 0;
    return static_cast<UINT>(std::fread(buffer, 1, count, file_));
}

void CFile::Write(const void* buffer, UINT count) {
    if (file_ == nullptr || (buffer == nullptr && count > 0) ||
        std::fwrite(buffer, 1, count, file_) != count) {
        failed_ = true;
    }
}

void CFile::Close() {
    // Buffered data may reach the disk only in fclose, so a write error can first show here. The
    // pointer is cleared even then, because the stream is gone after fclose.
    if (file_ != nullptr && std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
}

UINT CMemFile::Read(void* buffer, UINT count) {
    if (buffer == nullptr || position_ >= data_.size()) return 0;
    const std::size_t available = data_.size() - position_;
    // With 10 bytes held and position 8, a request for 4 copies 2 and returns 2.
    const std::size_t n = count < available ? count : available;
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    if (buffer == nullptr) {
        failed_ = true;
        return;
    }
    // Writes go at the current position, over what is there, growing the
    // block at its end.
    if (position_ + count > data_.size()) data_.resize(position_ + count);
    // Writing 5 bytes at position 2 of a 4-byte block first grows it to 7, then replaces the last
    // two old bytes.
    std::memcpy(data_.data() + position_, buffer, count);
    position_ += count;
}

void CArchive::Write(const void* buffer, UINT count) {
    if (file_ == nullptr) {
        failed_ = true;
        return;
    }
    file_->Write(buffer, count);
    // The file's flag stays set after an earlier failure, so a later good write marks the archive
    // too.
    if (file_->Failed()) failed_ = true;
}

UINT CArchive::Read(void* buffer, UINT count) {
    const UINT n = file_ != nullptr ? file_->Read(buffer, count) : 0;
    if (n < count) failed_ = true;
    return n;
}
