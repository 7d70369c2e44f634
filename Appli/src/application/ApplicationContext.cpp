/*
 * Keeps the application's persistent state in a versioned context file. Load fills the image from
 * the current version or, when that is refused, from the previous one, then creates the current
 * file and saves it at once. Save hands the image to the file object that Load created.
 */
#include "Appli/src/application/ApplicationContext.h"

#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTrace.h"

ApplicationContext::ApplicationContext(IAutomatonTrace& trace) : m_trace(trace) {}

ApplicationContext::~ApplicationContext() = default;

void ApplicationContext::Load() {
    m_image = {};
    m_file = std::make_unique<CContextFile>(kName, kVersion, &m_image, static_cast<std::uint32_t>(sizeof m_image));
    if (m_file->Open(false) == 0) return;
    m_image = {};  // nothing of a refused copy is kept
    ApplicationContextImageV1 old;
    bool copied = false;
    {
        CContextFile previous(kName, kOldVersion, &old, static_cast<std::uint32_t>(sizeof old));
        copied = previous.Open(false) == 0;
    }
    if (copied) {
        // The fields are copied one by one because the layouts differ: standaloneCount lies at
        // offset 20 in the old image and at 24 in the new one. agentTypeCode has no old
        // counterpart and stays 0.
        std::memcpy(m_image.optionFlags, old.optionFlags, sizeof m_image.optionFlags);
        m_image.resumeMaintenance = old.resumeMaintenance;
        m_image.agentType = old.agentType;
        m_image.agentId = old.agentId;
        m_image.standaloneCount = old.standaloneCount;
        m_image.standaloneAmount = old.standaloneAmount;
        m_trace.Line(CTrace::kInfo, "LoadContext( void ) data copied from old to new context");
    } else {
        m_trace.Line(CTrace::kError,
                     "Could not load initial context file in LoadContext( void ) and could not retrieve data from old "
                     "context");
    }
    if (m_file->Open(true) != 0)
        m_trace.Line(CTrace::kError, "Could not create a new context file in LoadContext( void ) ");
    Save();
}

int ApplicationContext::Save() { return m_file ? m_file->Save() : 1; }
