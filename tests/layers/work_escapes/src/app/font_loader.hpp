#pragma once
// The fonts and their atlas.
