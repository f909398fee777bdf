/*
 * Gives runtime class records and command routing to command targets. Each class record links to
 * its base's record, and IsKindOf walks that chain upward. A WM_COMMAND is routed by searching the
 * target's message map and then each base map in turn, calling the first matching handler.
 */
#include "platform/ui/msgmap.h"

#include <cstring>

#include "platform/machine/command.h"

// This is the root of the chain: it has no base class, so IsDerivedFrom stops here.
CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    for (const CRuntimeClass* cls = this; cls != nullptr; cls = cls->m_pBaseClass) {
        if (cls == base) return TRUE;
    }
    return FALSE;
}

CRuntimeClass* CObject::GetRuntimeClass() const
{
    return &classCObject;
}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const
{
    return cls != nullptr && GetRuntimeClass()->IsDerivedFrom(cls);
}

CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", static_cast<int>(sizeof(CCmdTarget)), 0xFFFF, nullptr,
                                              &CObject::classCObject};

CRuntimeClass* CCmdTarget::GetRuntimeClass() const
{
    return &classCCmdTarget;
}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id)
{
    // Entries match on message, notification code and an inclusive ID range. A derived map is
    // searched fully before its base, so a derived handler shadows a base handler for the same
    // command.
    for (; map != nullptr; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
            if (e->nMessage == message && e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void*, void*)
{
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), WM_COMMAND, static_cast<UINT>(nCode), nID);
    // A matching entry without a function counts as unhandled.
    if (e == nullptr || e->pfn == nullptr) return FALSE;
    // The command scope stays alive for the whole handler call.
    kv::machine::CommandScope command;
    (this->*(e->pfn))();
    return TRUE;
}
