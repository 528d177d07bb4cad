<?php
// Imports Movable Type import files into a real WordPress the way WordPress's Movable Type importer
// reads them (as shared/import-format.md tells it), storing through WordPress's own functions, so
// that what PHP and the database do to the posts is the real thing. Written for the tests.
//
//   php mt-import.php WORDPRESS_ROOT [--timezone ZONE] [--reset] [--each-alone] [--stdin] [FILE...]
//
// --timezone   the site's time zone (timezone_string) before anything is imported
// --reset      an empty blog first: every post, comment and their metadata removed
// --each-alone an empty blog before each file
// --stdin      the files' paths are read from standard input, one a line, after the FILEs
//
// Prints one JSON object a line for each file:
//   {"file": PATH, "records": [{"record": N, "line": L, "result": "stored" | "skipped" | "refused",
//     "message": ..., "id": ..., "post_status": ..., "post_date": ..., "title": ..., "content": ...}]}
// "skipped" is a record the importer took for a post already there ("already exists"); "refused" one
// that WordPress did not store (invalid UTF-8, nothing in it). A stored post is read back from the
// database. Records are counted as the importer saves them: at each "--------" line.

if (PHP_SAPI !== 'cli')
    exit(1);
// Standard output carries the results only.
ini_set('display_errors', 'stderr');

$arguments = array_slice($argv, 1);
if (count($arguments) < 1) {
    fwrite(STDERR, "usage: mt-import.php WORDPRESS_ROOT [--timezone ZONE] [--reset] [--each-alone] [--stdin] [FILE...]\n");
    exit(2);
}
$root = array_shift($arguments);
$zone = null;
$reset = false;
$eachAlone = false;
$fromStdin = false;
$files = [];
while ($arguments) {
    $argument = array_shift($arguments);
    if ($argument === '--timezone')
        $zone = array_shift($arguments);
    elseif ($argument === '--reset')
        $reset = true;
    elseif ($argument === '--each-alone')
        $eachAlone = true;
    elseif ($argument === '--stdin')
        $fromStdin = true;
    else
        $files[] = $argument;
}

define('WP_IMPORTING', true);
$_SERVER['HTTP_HOST'] = '127.0.0.1';
require $root . '/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/admin.php';
ini_set('display_errors', 'stderr');
// The importer runs as the site's administrator, who may post any HTML (no kses filtering).
wp_set_current_user(1);
wp_defer_term_counting(true);

if ($zone !== null) {
    update_option('timezone_string', $zone);
    update_option('gmt_offset', '');
}

// An empty blog: no post of any type, no comment.
function EmptyBlog()
{
    global $wpdb;
    foreach ([$wpdb->posts, $wpdb->postmeta, $wpdb->comments, $wpdb->commentmeta, $wpdb->term_relationships] as $table)
        $wpdb->query("DELETE FROM $table");
    $wpdb->query("UPDATE $wpdb->term_taxonomy SET count = 0");
    wp_cache_flush();
}

// The keys the importer knows at the start of a line, in every section.
const POST_KEYS = ['AUTHOR:', 'TITLE:', 'DATE:', 'STATUS:', 'PRIMARY CATEGORY:', 'CATEGORY:', 'BASENAME:',
                   'ALLOW COMMENTS:', 'ALLOW PINGS:', 'CONVERT BREAKS:', 'NO ENTRY:', 'START BODY:', 'TAGS:',
                   'EMAIL:', 'URL:', 'IP:', 'BLOG NAME:'];
// Lines that are exactly one of these switch the section.
const SECTIONS = ['BODY:' => 'body', 'EXTENDED BODY:' => 'extended', 'EXCERPT:' => 'excerpt',
                  'KEYWORDS:' => 'keywords', 'COMMENT:' => 'comment', 'PING:' => 'ping'];

function NewRecord($line)
{
    return ['line' => $line, 'title' => '', 'date' => '', 'status' => 'publish', 'comments' => 'open',
            'pings' => 'open', 'body' => '', 'extended' => '', 'excerpt' => '', 'keywords' => '',
            'categories' => [], 'tags' => '', 'basename' => '', 'feedback' => [], 'context' => ''];
}

// The date as the importer stores it: read by strtotime, written back as the site's local time;
// what strtotime cannot read is 1970-01-01 00:00:00.
function ImporterDate($value)
{
    return date('Y-m-d H:i:s', (int)strtotime($value));
}

function CategoryIds(array $names)
{
    static $known = [];
    $ids = [];
    foreach ($names as $name) {
        if (!isset($known[$name])) {
            $id = category_exists($name);
            $known[$name] = $id ? (int)$id : (int)wp_create_category($name);
        }
        if ($known[$name] > 0)
            $ids[] = $known[$name];
    }
    return $ids;
}

function SaveRecord(array $record, int $number)
{
    $result = ['record' => $number, 'line' => $record['line']];
    $exists = post_exists(wp_slash($record['title']), '', $record['date']);
    if ($exists) {
        $result['result'] = 'skipped';
        $result['message'] = 'already exists';
        $result['id'] = (int)$exists;
        $result['title'] = $record['title'];
        return $result;
    }
    $content = $record['body'];
    if ($record['extended'] !== '')
        $content .= "<!--more-->\n" . $record['extended'];
    $post = [
        'post_author' => 1,
        'post_title' => $record['title'],
        'post_content' => $content,
        'post_excerpt' => $record['excerpt'],
        'post_status' => $record['status'],
        'comment_status' => $record['comments'],
        'ping_status' => $record['pings'],
        'post_name' => $record['basename'],
        'tags_input' => $record['tags'],
    ];
    if ($record['date'] !== '')
        $post['post_date'] = $record['date'];
    if ($record['categories'])
        $post['post_category'] = CategoryIds($record['categories']);
    $id = wp_insert_post(wp_slash($post), true);
    if (is_wp_error($id) || !$id) {
        $result['result'] = 'refused';
        $result['message'] = is_wp_error($id) ? $id->get_error_message() : 'not stored';
        $result['title'] = $record['title'];
        return $result;
    }
    foreach ($record['feedback'] as $feedback) {
        wp_insert_comment(wp_slash([
            'comment_post_ID' => $id,
            'comment_author' => $feedback['author'],
            'comment_author_email' => $feedback['email'],
            'comment_author_url' => $feedback['url'],
            'comment_author_IP' => $feedback['ip'],
            'comment_date' => $feedback['date'] !== '' ? $feedback['date'] : current_time('mysql'),
            'comment_content' => $feedback['text'],
            'comment_type' => $feedback['type'],
            'comment_approved' => 1,
        ]));
    }
    clean_post_cache($id);
    $stored = get_post($id);
    $result['result'] = 'stored';
    $result['id'] = (int)$id;
    $result['post_status'] = $stored->post_status;
    $result['post_date'] = $stored->post_date;
    $result['title'] = $stored->post_title;
    $result['content'] = $stored->post_content;
    return $result;
}

// One line of text for the record's current section (comments and pings take their own keys).
function ReadKey(array &$record, string $key, string $value)
{
    $context = $record['context'];
    $feedback = $context === 'comment' || $context === 'ping';
    if ($feedback) {
        $last = count($record['feedback']) - 1;
        $fields = ['AUTHOR:' => 'author', 'EMAIL:' => 'email', 'URL:' => 'url', 'IP:' => 'ip',
                   'TITLE:' => 'title', 'BLOG NAME:' => 'author', 'DATE:' => 'date'];
        if (isset($fields[$key])) {
            $record['feedback'][$last][$fields[$key]] = $key === 'DATE:' ? ImporterDate($value) : $value;
            return;
        }
    }
    switch ($key) {
    case 'TITLE:':
        $record['title'] = $value;
        break;
    case 'DATE:':
        $record['date'] = ImporterDate($value);
        break;
    case 'STATUS:':
        if (!empty($value))
            $record['status'] = strtolower($value);
        break;
    case 'ALLOW COMMENTS:':
        $record['comments'] = $value == 1 ? 'open' : 'closed';
        break;
    case 'ALLOW PINGS:':
        $record['pings'] = $value == 1 ? 'open' : 'closed';
        break;
    case 'PRIMARY CATEGORY:':
    case 'CATEGORY:':
        if ($value !== '' && !in_array($value, $record['categories'], true))
            $record['categories'][] = $value;
        break;
    case 'TAGS:':
        $record['tags'] = $value;
        break;
    case 'BASENAME:':
        $record['basename'] = $value;
        break;
    }
}

function ImportFile(string $path)
{
    $out = ['file' => $path, 'records' => []];
    $file = @fopen($path, 'rb');
    if ($file === false) {
        $out['error'] = 'cannot open';
        return $out;
    }
    $lineNumber = 0;
    $pieceStartsLine = true;
    $record = NewRecord(1);
    $number = 0;
    // At most 8,191 bytes a read, as the importer reads; each piece is trimmed on its own.
    while (($piece = fgets($file, 8192)) !== false) {
        if ($pieceStartsLine)
            ++$lineNumber;
        $pieceStartsLine = substr($piece, -1) === "\n";
        $line = trim($piece);
        if ($line === '--------') {
            $out['records'][] = SaveRecord($record, ++$number);
            $record = NewRecord($lineNumber + 1);
            continue;
        }
        if ($line === '-----') {
            $record['context'] = '';
            continue;
        }
        if (isset(SECTIONS[$line])) {
            $record['context'] = SECTIONS[$line];
            if ($record['context'] === 'comment' || $record['context'] === 'ping')
                $record['feedback'][] = ['type' => $record['context'] === 'ping' ? 'pingback' : 'comment',
                                         'author' => '', 'email' => '', 'url' => '', 'ip' => '', 'title' => '',
                                         'date' => '', 'text' => ''];
            continue;
        }
        $key = null;
        foreach (POST_KEYS as $candidate) {
            if (strncmp($line, $candidate, strlen($candidate)) === 0) {
                $key = $candidate;
                break;
            }
        }
        if ($key !== null) {
            ReadKey($record, $key, trim(substr($line, strlen($key))));
            continue;
        }
        // A line break after every piece PHP does not call empty.
        if (!empty($line))
            $line .= "\n";
        switch ($record['context']) {
        case 'body':
        case 'extended':
        case 'excerpt':
        case 'keywords':
            $record[$record['context']] .= $line;
            break;
        case 'comment':
        case 'ping':
            $record['feedback'][count($record['feedback']) - 1]['text'] .= $line;
            break;
        }
    }
    fclose($file);
    // A last record without its "--------" line is never saved.
    return $out;
}

if ($reset)
    EmptyBlog();
$next = function () use (&$files, $fromStdin) {
    if ($files)
        return array_shift($files);
    if (!$fromStdin)
        return null;
    $line = fgets(STDIN);
    return $line === false ? null : rtrim($line, "\r\n");
};
while (($path = $next()) !== null) {
    if ($path === '')
        continue;
    if ($eachAlone)
        EmptyBlog();
    $result = ImportFile($path);
    echo json_encode($result, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES | JSON_INVALID_UTF8_SUBSTITUTE), "\n";
    flush();
}
