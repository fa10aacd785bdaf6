#pragma once
// The whole shell.
