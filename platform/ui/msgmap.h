// Objects, run-time class records and message maps.
//
// A message map is a static table of entries (message, notification code,
// control or command ID, handler signature, handler) chained to the map of
// the base class. A window's WindowProc looks a message up along that chain
// and calls the first matching handler; commands go through OnCmdMsg.
#pragma once

#include <bit>

#include "platform/win/types.h"
#include "platform/ui/ui_constants.h"

#define afx_msg

class CObject;

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;

    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* cls) const;

    static CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)          \
public:                                      \
    static CRuntimeClass class##class_name;  \
    CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                        \
    CRuntimeClass class_name::class##class_name = {                           \
        #class_name, static_cast<int>(sizeof(class class_name)), 0xFFFF,      \
        nullptr, RUNTIME_CLASS(base_class_name)};                             \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

class CCmdTarget;
typedef void (CCmdTarget::*AFX_PMSG)();

// How a handler is called: its parameters and result.
enum AfxSig : UINT_PTR {
    AfxSig_end = 0,
    AfxSig_vv,     // void (): commands, notifications, WM_PAINT
    AfxSig_vwl,    // void (UINT, LPARAM): WM_SYSCOMMAND
    AfxSig_hv,     // HCURSOR (): WM_QUERYDRAGICON
    AfxSig_bv,     // BOOL (): WM_INITDIALOG
    AfxSig_lwl,    // LRESULT (WPARAM, LPARAM): ON_MESSAGE
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT_PTR nSig;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Stores a handler of another signature in an entry's AFX_PMSG slot; the
// dispatcher turns it back by the entry's signature kind.
template <class Pmf>
AFX_PMSG AfxHandlerCast(Pmf pmf)
{
    static_assert(sizeof(Pmf) == sizeof(AFX_PMSG));
    return std::bit_cast<AFX_PMSG>(pmf);
}

class CCmdTarget : public CObject {
public:
    static CRuntimeClass classCCmdTarget;
    CRuntimeClass* GetRuntimeClass() const override;
    // Looks the command up in this object's map chain and runs its handler.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
    virtual const AFX_MSGMAP* GetMessageMap() const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
};

// The first entry of `map`'s chain for message/code/id, or nullptr.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);

#define DECLARE_MESSAGE_MAP()                        \
protected:                                           \
    static const AFX_MSGMAP* GetThisMessageMap();    \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                              \
    {                                                                            \
        typedef theClass ThisClass;                                              \
        typedef baseClass TheBaseClass;                                          \
        (void)sizeof(ThisClass*);                                                \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                        \
            {0, 0, 0, 0, AfxSig_end, nullptr}};                                  \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap,  \
                                              &_messageEntries[0]};              \
        return &messageMap;                                                      \
    }

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(id)), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn)},

#define ON_CONTROL(wNotifyCode, id, memberFxn) \
    {WM_COMMAND, static_cast<UINT>(wNotifyCode), static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(id)), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn)},

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)

#define ON_WM_SYSCOMMAND() \
    {WM_SYSCOMMAND, 0, 0, 0, AfxSig_vwl, AfxHandlerCast(static_cast<void (CWnd::*)(UINT, LPARAM)>(&ThisClass::OnSysCommand))},

#define ON_WM_PAINT() \
    {WM_PAINT, 0, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(static_cast<void (CWnd::*)()>(&ThisClass::OnPaint))},

#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv, AfxHandlerCast(static_cast<HCURSOR (CWnd::*)()>(&ThisClass::OnQueryDragIcon))},

#define ON_MESSAGE(message, memberFxn) \
    {static_cast<UINT>(message), 0, 0, 0, AfxSig_lwl, AfxHandlerCast(static_cast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(memberFxn))},
