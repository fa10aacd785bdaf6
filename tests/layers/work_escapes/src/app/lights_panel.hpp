#pragma once
// A panel: no work file may reach it.
