// SPDX-License-Identifier: MIT
// keeps the fakes library non-empty before any fake exists
