#pragma once
// The frame side.
