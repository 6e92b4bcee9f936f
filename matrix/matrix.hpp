#pragma once
// The dense matrix library: include this header to use pelmora::matrix.
#include "matrix/dense_matrix.hpp"
#include "matrix/matrix_expression.hpp"
#include "matrix/matrix_file.hpp"
