#ifndef TESSALINE_PLATFORM_MA97_H
#define TESSALINE_PLATFORM_MA97_H
/*
 * Our own small layer in place of HSL's MA97 sparse symmetric solver (double
 * precision, C interface), backed by a sparse LU factorisation with partial
 * pivoting of the mirrored (full) matrix.
 *
 * The matrix is given by the lower triangle in compressed columns with 0-based
 * indices: the entries of column j are ptr[j] .. ptr[j+1]-1, with row indices
 * row[k] and values val[k]. Entries above the diagonal are taken as their
 * mirror and repeated entries are summed. Calling order: analyse (pattern),
 * factor (values) or factor_solve, solve as often as needed, finalise.
 *
 * Every call writes info->flag: 0 on success, negative on failure. A singular
 * matrix is a failure: a pivot no larger than
 * max(control->small, n * machine epsilon * largest |entry|) counts as zero.
 */
#ifdef __cplusplus
extern "C" {
#endif

struct ma97_control_d {
  int f_arrays;      /* 0: 0-based indices, the only form supported */
  double multiplier; /* accepted, not used */
  int scaling;       /* accepted, not used */
  int solve_blas3;   /* accepted, not used */
  int solve_mf;      /* accepted, not used */
  double small;      /* absolute pivot threshold (default 1e-20) */
};

struct ma97_info_d {
  int flag;            /* 0 success, < 0 failure (MA97_ERROR_...) */
  int matrix_rank;     /* pivots above the threshold (after a factorisation) */
  int matrix_outrange; /* entries whose row index is outside 0 .. n-1 */
  int matrix_dup;      /* entries summed into an earlier one (after mirroring) */
};

enum {
  MA97_ERROR_CALL_ORDER = -1, /* analysis or factorisation missing */
  MA97_ERROR_ARGUMENT = -2,   /* bad size, array, job, matrix type or index base */
  MA97_ERROR_ROW_RANGE = -3,  /* a row index outside 0 .. n-1 */
  MA97_ERROR_SINGULAR = -4,   /* the matrix is singular */
  MA97_ERROR_NOT_FINITE = -5, /* NaN or infinite values or solution */
  MA97_ERROR_ALLOCATION = -6, /* out of memory */
  MA97_ERROR_PATTERN = -7     /* factor given a pattern other than the analysed one */
};

/* Symmetric indefinite real matrices are the only type supported. */
#define MA97_MATRIX_REAL_SYMMETRIC_INDEFINITE 4

void ma97_default_control_d(struct ma97_control_d* control);

/* Analyses the pattern (n, ptr, row; val and order are not used). check is
 * accepted: the pattern is always checked. */
void ma97_analyse_d(int check, int n, const int ptr[], const int row[], double val[], void** akeep,
                    const struct ma97_control_d* control, struct ma97_info_d* info, int order[]);

/* Factorises the values val (in the analysed entry order). ptr and row may be
 * null; when given they must equal the analysed pattern. scale is not used. */
void ma97_factor_d(int matrix_type, const int ptr[], const int row[], const double val[], void** akeep, void** fkeep,
                   const struct ma97_control_d* control, struct ma97_info_d* info, double scale[]);

/* factor, then solve with job 0. */
void ma97_factor_solve_d(int matrix_type, const int ptr[], const int row[], const double val[], int nrhs, double x[],
                         int ldx, void** akeep, void** fkeep, const struct ma97_control_d* control,
                         struct ma97_info_d* info, double scale[]);

/* Solves A X = B in place for nrhs right-hand sides stored column by column
 * with leading dimension ldx >= n. Only job 0 (the full solve) is supported.
 * On failure x is unchanged. */
void ma97_solve_d(int job, int nrhs, double x[], int ldx, void** akeep, void** fkeep,
                  const struct ma97_control_d* control, struct ma97_info_d* info);

/* Release the analysis or factorisation data and set the pointer to null;
 * a null pointer is ignored. */
void ma97_free_akeep_d(void** akeep);
void ma97_free_fkeep_d(void** fkeep);
void ma97_finalise_d(void** akeep, void** fkeep);

#ifdef __cplusplus
}
#endif

#endif
