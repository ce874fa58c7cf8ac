#pragma once
// Shared helpers for the viewer tests: temporary archives, answering dialogs
// and error boxes, reading widgets by objectName.
