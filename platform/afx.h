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
#define DECLARE_DYNAMIC(cls)                               \
public:                                                    \
    static const CRuntimeClass class##cls;                 \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(cls, base)                                                         \
    const CRuntimeClass cls::class##cls = {#cls, sizeof(cls), nullptr, RUNTIME_CLASS(base)}; \
    const CRuntimeClass* cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); }

// A file for archives: a disk file (FILE*) or a growing memory block.
class PLATFORM_API CFile {
public:
    enum OpenFlags : UINT { modeRead = 0x0000, modeWrite = 0x0001, modeCreate = 0x1000 };

    CFile() = default;
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens a disk file; false on failure.
    bool Open(const wchar_t* fileName, UINT openFlags);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual void Close();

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
// (little-endian on this platform), as the class library does.
class PLATFORM_API CArchive {
public:
    enum Mode { store = 0, load = 1 };

    CArchive(CFile* file, UINT mode) : file_(file), mode_(mode) {}

    bool IsStoring() const { return (mode_ & load) == 0; }
    bool IsLoading() const { return (mode_ & load) != 0; }

    void Write(const void* buffer, UINT count) { file_->Write(buffer, count); }
    UINT Read(void* buffer, UINT count) { return file_->Read(buffer, count); }

    CArchive& operator<<(double value) { Write(&value, sizeof value); return *this; }
    CArchive& operator>>(double& value) { Read(&value, sizeof value); return *this; }
    CArchive& operator<<(LONG value) { Write(&value, sizeof value); return *this; }
    CArchive& operator>>(LONG& value) { Read(&value, sizeof value); return *this; }

private:
    CFile* file_;
    UINT mode_;
};
