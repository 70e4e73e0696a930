#pragma once
// The class library's object root and archive.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/types.h"

class CObject;
class CArchive;

class PLATFORM_API CDumpContext {};

struct PLATFORM_API CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    CObject* (*m_pfnCreateObject)();  // null: cannot be created by name
    const CRuntimeClass* m_pBaseClass;

    bool IsDerivedFrom(const CRuntimeClass* base) const;
    CObject* CreateObject() const;
};

class PLATFORM_API CObject {
public:
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& archive);
    virtual void AssertValid() const {}
    virtual void Dump(CDumpContext& context) const { (void)context; }

    bool IsKindOf(const CRuntimeClass* cls) const;

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)

// Run-time class information that cannot be created by name.
#define DECLARE_DYNAMIC(cls)               \
public:                                    \
    static const CRuntimeClass class##cls; \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(cls, base)                                                         \
    const CRuntimeClass cls::class##cls = {#cls, sizeof(cls), nullptr, RUNTIME_CLASS(base)}; \
    const CRuntimeClass* cls::GetRuntimeClass() const {                                      \
        return RUNTIME_CLASS(cls);                                                           \
    }

// A file for archives: a disk file (FILE*) or a growing memory block.
class PLATFORM_API CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000
    };

    CFile() = default;
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens a disk file (UTF-8 name); false on failure, with errno set.
    // modeCreate makes or empties the file (kept with modeNoTruncate);
    // without it the file must exist.
    bool Open(const wchar_t* fileName, UINT openFlags);
    // The number of bytes read; fewer at the end of the file.
    virtual UINT Read(void* buffer, UINT count);
    // Writes count bytes; a failed or short write is remembered by Failed().
    virtual void Write(const void* buffer, UINT count);
    virtual void Close();
    bool IsOpen() const { return file_ != nullptr; }
    bool Failed() const { return failed_; }

protected:
    bool failed_ = false;

private:
    std::FILE* file_ = nullptr;
};

class PLATFORM_API CMemFile : public CFile {
public:
    CMemFile() = default;
    explicit CMemFile(std::vector<unsigned char> data) : data_(std::move(data)) {}

    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    void Close() override {}

    const std::vector<unsigned char>& Data() const { return data_; }
    void SeekToBegin() { position_ = 0; }

private:
    std::vector<unsigned char> data_;
    std::size_t position_ = 0;
};

// Binary archive over a CFile: values are written as their raw bytes
// (little-endian on this platform), as the class library does. The class
// library throws at the end of the data; here a short read leaves the value
// as it was and marks the archive, so that a caller can test Failed() after
// a group of reads.
class PLATFORM_API CArchive {
public:
    enum Mode { store = 0, load = 1 };

    CArchive(CFile* file, UINT mode) : file_(file), mode_(mode) {}

    bool IsStoring() const { return (mode_ & load) == 0; }
    bool IsLoading() const { return (mode_ & load) != 0; }
    // A read came short or a write failed since the archive was made.
    bool Failed() const { return failed_; }

    void Write(const void* buffer, UINT count);
    UINT Read(void* buffer, UINT count);

    CArchive& operator<<(double value) { return Put(value); }
    CArchive& operator>>(double& value) { return Get(value); }
    CArchive& operator<<(float value) { return Put(value); }
    CArchive& operator>>(float& value) { return Get(value); }
    CArchive& operator<<(LONG value) { return Put(value); }
    CArchive& operator>>(LONG& value) { return Get(value); }
    CArchive& operator<<(DWORD value) { return Put(value); }
    CArchive& operator>>(DWORD& value) { return Get(value); }
    CArchive& operator<<(WORD value) { return Put(value); }
    CArchive& operator>>(WORD& value) { return Get(value); }
    CArchive& operator<<(BYTE value) { return Put(value); }
    CArchive& operator>>(BYTE& value) { return Get(value); }
    CArchive& operator<<(std::int64_t value) { return Put(value); }
    CArchive& operator>>(std::int64_t& value) { return Get(value); }
    CArchive& operator<<(std::uint64_t value) { return Put(value); }
    CArchive& operator>>(std::uint64_t& value) { return Get(value); }

private:
    template <typename T>
    CArchive& Put(T value) {
        Write(&value, sizeof value);
        return *this;
    }
    template <typename T>
    CArchive& Get(T& value) {
        T read{};
        if (Read(&read, sizeof read) == sizeof read) value = read;
        return *this;
    }

    CFile* file_;
    UINT mode_;
    bool failed_ = false;
};
