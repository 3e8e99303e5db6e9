/*
 * Hands the stored pack ids to the handler when the operation runs.
 */
#include "Source/content/tDOPackContentAdd.h"

#include "Source/content/tDLCHandler.h"

void DOPackContentAdd::run() { m_handler.addPackContent(m_added); }
